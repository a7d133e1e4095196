// The page's figures in headless Chromium (docs/performance.md, "The page"):
// the site's size, navigation to the race on screen (a first visit to a plain
// host; repeat visits), key to screen, the
// race's pace, and the main thread's busy share in the race with where that
// time goes (a CPU profile of the page's main thread).
//   node bench/web_page.mjs [--rounds N] [--seconds S]
// Plays the bench's build of the page (racer_web_bench in build-web/, the
// game with its figures probe); the size is the players' site's. Needs the
// web build (scripts/play_web.sh --build-only, then the racer_web_bench
// target) and tests/web's
// node_modules (tests/web/run.sh installs them).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { parseArgs } from 'node:util';

import {
  BENCH_SITE, SITE, VIEW_HEIGHT, VIEW_WIDTH, figures, launchBrowser, openGame, startPlainServer, startServer, waitFor,
} from '../tests/web/harness.mjs';

const { values: options } = parseArgs({
  options: { rounds: { type: 'string', default: '5' }, seconds: { type: 'string', default: '10' } },
});
const ROUNDS = Number(options.rounds);
const RACE_SECONDS = Number(options.seconds);
const WHEN = '2026-06-15 12:00:00';
const KEY_INTERVAL_MS = 400;
const TOP_FUNCTIONS = 12;
const TRACE_SECONDS = 3;

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const worst = (values) => Math.max(...values);
const ms = (value) => `${value.toFixed(0)} ms`;
const sleep = (time) => new Promise((resolve) => setTimeout(resolve, time));

function siteSize() {
  let bytes = 0, gzipped = 0;
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else {
        const data = fs.readFileSync(file);
        bytes += data.length;
        gzipped += zlib.gzipSync(data, { level: 9 }).length;
      }
    }
  };
  walk(SITE);
  return { bytes, gzipped };
}

// Navigation to the first race picture on screen, in ms: from just before
// the bench asks for the page to the moment the page presented the race (its
// performance.timeOrigin plus first_race_picture_ms, both wall-clock), through
// any reload. A key is pressed as soon as the page listens; the page starts
// the game on it once the module is ready.
async function navigationToRace(context, url) {
  const page = await context.newPage();
  await page.setViewport({ width: VIEW_WIDTH, height: VIEW_HEIGHT });
  const asked = Date.now();
  await page.goto(url);
  // The page's script listening (its start note is up).
  await waitFor(() => page.evaluate(() => document.getElementById('start') !== null &&
    !document.getElementById('start').hidden).catch(() => false), 10, 'the page never listened', 5);
  await page.keyboard.press('6');
  const shown = await waitFor(async () => {
    const f = await figures(page).catch(() => ({}));
    return f.first_race_picture_ms ? page.evaluate((t) => performance.timeOrigin + t, f.first_race_picture_ms) : null;
  }, 10, 'the race never came on screen', 10);
  await page.close();
  return shown - asked;
}

// Self time by function over a CPU profile of the page's main thread.
function profileTop(profile) {
  const byName = new Map();
  const interval = new Map();
  const { nodes, samples, timeDeltas } = profile;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (let i = 0; i < samples.length; ++i) interval.set(samples[i], (interval.get(samples[i]) || 0) + (timeDeltas[i] || 0));
  let total = 0;
  for (const [id, micros] of interval) {
    const node = byId.get(id);
    const frame = node.callFrame;
    const name = `${frame.functionName || '(anonymous)'} ${frame.url ? path.basename(frame.url) : ''}`.trim();
    byName.set(name, (byName.get(name) || 0) + micros);
    total += micros;
  }
  return { total, top: [...byName].sort((a, b) => b[1] - a[1]).slice(0, TOP_FUNCTIONS) };
}

// Time by event name on the page's main thread over a trace, each event's
// own time (its children's taken off), as a share of the trace's length.
function traceTop({ traceEvents }) {
  const main = traceEvents.find((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain' &&
    traceEvents.some((r) => r.pid === e.pid && r.name === 'FireAnimationFrame'));
  if (!main) return { seconds: 0, top: [] };
  const events = traceEvents.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const own = new Map();
  const stack = [];
  for (const e of events) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) own.set(parent.name, (own.get(parent.name) || 0) - e.dur);
    own.set(e.name, (own.get(e.name) || 0) + e.dur);
    stack.push(e);
  }
  const first = Math.min(...events.map((e) => e.ts)), last = Math.max(...events.map((e) => e.ts + e.dur));
  return { seconds: (last - first) / 1e6, top: [...own].sort((a, b) => b[1] - a[1]).slice(0, TOP_FUNCTIONS) };
}

async function race(browser, url) {
  const page = await openGame(browser, url, WHEN);
  await page.keyboard.press('6');
  await waitFor(async () => (await figures(page)).first_race_picture_ms, 10, 'no race', 20);
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 200 });
  const busy = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const busy0 = await busy();
  const start = await figures(page);
  const began = performance.now();
  await session.send('Profiler.start');
  while (performance.now() - began < RACE_SECONDS * 1000) {
    await sleep(KEY_INTERVAL_MS);
    await page.keyboard.press('6');  // the blue car stays standing; each key a key-to-screen sample
  }
  const { profile } = await session.send('Profiler.stop');
  // A short trace of the same race: where the main thread's busy time goes
  // beyond JavaScript (drawing, compositing, the GPU's command buffer).
  await page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink', 'gpu', 'cc'] });
  await sleep(TRACE_SECONDS * 1000);
  const trace = traceTop(JSON.parse(Buffer.from(await page.tracing.stop()).toString()));
  const end = await figures(page);
  const seconds = (performance.now() - began) / 1000;
  const result = {
    pace: (end.passes - start.passes) / seconds,
    busy: (await busy() - busy0) / seconds,
    keys: end.key_to_screen_ms,
    profile: profileTop(profile),
    trace,
  };
  await page.closeContext();
  return result;
}

const size = siteSize();
console.log(`site: ${size.bytes} bytes (${(size.bytes / 1024).toFixed(1)} KiB), ${size.gzipped} bytes gzipped`);

const served = await startServer(BENCH_SITE);
const plain = await startPlainServer(BENCH_SITE);
const browser = await launchBrowser();
try {
  const first = [];
  for (let i = 0; i < ROUNDS; ++i) {
    const context = await browser.createBrowserContext();
    first.push(await navigationToRace(context, plain.url));
    await context.close();
  }
  console.log(`navigation to race, first visit, plain host: median ${ms(median(first))}, worst ${ms(worst(first))}`);

  for (const [name, url] of [['serve_web.py', served.url], ['plain host', plain.url]]) {
    const context = await browser.createBrowserContext();
    await navigationToRace(context, url);  // the first visit installs the worker
    const repeat = [];
    for (let i = 0; i < ROUNDS; ++i) repeat.push(await navigationToRace(context, url));
    await context.close();
    console.log(`navigation to race, repeat visit, ${name}: median ${ms(median(repeat))}, worst ${ms(worst(repeat))}`);
  }

  const result = await race(browser, served.url);
  console.log(`race over ${RACE_SECONDS} s: pace ${result.pace.toFixed(2)} passes/s; main thread busy ${(result.busy * 100).toFixed(1)} %`);
  console.log(`key to screen (${result.keys.length} keys): median ${median(result.keys).toFixed(1)} ms, worst ${worst(result.keys).toFixed(1)} ms`);
  console.log(`main thread's self time by function (${(result.profile.total / 1000).toFixed(0)} ms sampled):`);
  for (const [name, micros] of result.profile.top)
    console.log(`  ${(100 * micros / result.profile.total).toFixed(1).padStart(5)} %  ${name}`);
  console.log(`main thread's own time by trace event over ${result.trace.seconds.toFixed(1)} s (share of the wall time):`);
  for (const [name, micros] of result.trace.top)
    console.log(`  ${(100 * micros / 1e6 / result.trace.seconds).toFixed(1).padStart(5)} %  ${name}`);
} finally {
  await browser.close();
  await served.stop();
  await plain.stop();
}
