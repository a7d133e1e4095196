// Lighthouse on the players' site (docs/performance.md, "The page"): the
// median of several runs on each of Lighthouse's two profiles, mobile and
// desktop, with the throttling method each used, and the start's longest
// task. The site is served by scripts/serve_web.py, which compresses as
// publishing hosts do, to Debian's Chromium, headless, a fresh browser and
// profile for every run.
//   node bench/web_lighthouse.mjs [--runs N] [--profile mobile|desktop]
// Needs the web build (scripts/play_web.sh --build-only) and tests/web's
// node_modules (tests/web/install.sh), where Lighthouse is pinned.
import { createRequire } from 'node:module';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { SITE, launchBrowser, startServer } from '../tests/web/harness.mjs';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, profile: { type: 'string' } },
});
const RUNS = Number(options.runs);
const PROFILES = options.profile ? [options.profile] : ['mobile', 'desktop'];

// Lighthouse from tests/web's pinned tools, wherever this runs from.
const tools = createRequire(path.join(import.meta.dirname ?? path.dirname(new URL(import.meta.url).pathname), '..', 'tests', 'web', 'package.json'));
const { default: lighthouse } = await import(tools.resolve('lighthouse'));
const { default: desktopConfig } = await import(tools.resolve('lighthouse/core/config/desktop-config.js'));

const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];
const METRICS = [
  ['first-contentful-paint', 'First contentful paint'],
  ['largest-contentful-paint', 'Largest contentful paint'],
  ['total-blocking-time', 'Total blocking time'],
  ['max-potential-fid', 'Max potential first input delay'],
  ['speed-index', 'Speed index'],
  ['interactive', 'Time to interactive'],
];

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

// The longest task on the page's main thread in the run's own trace, as the
// browser ran it here (unthrottled); Lighthouse's simulation stretches it by
// the profile's processor slowdown.
function longestTask(trace) {
  const events = trace.traceEvents;
  const pages = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  let longest = 0;
  for (const e of events) {
    if (e.ph === 'X' && e.name === 'RunTask' && pages.has(`${e.pid}:${e.tid}`)) longest = Math.max(longest, e.dur / 1000);
  }
  return longest;
}

async function run(url, profile) {
  const browser = await launchBrowser();
  try {
    const port = Number(new URL(browser.wsEndpoint()).port);
    const config = profile === 'desktop' ? desktopConfig : undefined;
    const result = await lighthouse(url, { port, output: 'json', logLevel: 'error', onlyCategories: CATEGORIES }, config);
    const { lhr } = result;
    if (lhr.runtimeError) throw new Error(`Lighthouse: ${lhr.runtimeError.message}`);
    const settings = lhr.configSettings;
    return {
      scores: Object.fromEntries(CATEGORIES.map((c) => [c, Math.round(lhr.categories[c].score * 100)])),
      metrics: Object.fromEntries(METRICS.map(([id]) => [id, lhr.audits[id].numericValue])),
      failed: Object.values(lhr.categories).flatMap((c) => c.auditRefs)
        .map((ref) => lhr.audits[ref.id]).filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative' &&
          a.scoreDisplayMode !== 'manual' && a.scoreDisplayMode !== 'notApplicable')
        .map((a) => a.id),
      longTasks: (lhr.audits['long-tasks'].details?.items || []).map((item) => item.duration),
      longestTask: longestTask(result.artifacts.Trace),
      throttling: `${settings.throttlingMethod}: ${settings.throttling.cpuSlowdownMultiplier}x processor, ` +
        `${settings.throttling.rttMs} ms round trip, ${(settings.throttling.throughputKbps / 1024).toFixed(1)} Mbit/s`,
      version: lhr.lighthouseVersion,
      browser: lhr.environment.hostUserAgent.match(/(?:Headless)?Chrome\/[\d.]+/)?.[0],
    };
  } finally {
    await browser.close();
  }
}

const server = await startServer(SITE);
try {
  for (const profile of PROFILES) {
    const runs = [];
    for (let i = 0; i < RUNS; ++i) runs.push(await run(server.url, profile));
    const first = runs[0];
    console.log(`\n${profile}: Lighthouse ${first.version}, ${first.browser}, ${RUNS} runs, ${first.throttling}`);
    for (const c of CATEGORIES) {
      console.log(`  ${c}: median ${median(runs.map((r) => r.scores[c]))} (runs: ${runs.map((r) => r.scores[c]).join(' ')})`);
    }
    for (const [id, name] of METRICS) {
      const values = runs.map((r) => r.metrics[id]);
      console.log(`  ${name}: median ${median(values).toFixed(0)} ms (runs: ${values.map((v) => v.toFixed(0)).join(' ')})`);
    }
    console.log(`  longest task of the start, unthrottled: median ${median(runs.map((r) => r.longestTask)).toFixed(1)} ms ` +
      `(runs: ${runs.map((r) => r.longestTask.toFixed(1)).join(' ')})`);
    console.log(`  tasks over 50 ms as Lighthouse simulates them: ${runs.map((r) => `[${r.longTasks.map((d) => d.toFixed(0)).join(' ')}]`).join(' ')}`);
    const failed = [...new Set(runs.flatMap((r) => r.failed))];
    console.log(`  audits not passed in some run: ${failed.join(', ') || 'none'}`);
  }
} finally {
  await server.stop();
}
