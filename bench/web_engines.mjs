// The page's figures in Firefox ESR and WebKitGTK (docs/performance.md, "The
// page"), from a plain static host: navigation to the race on screen (a first
// visit in a fresh browser, then repeat visits in the same one), key to
// screen and the race's pace, as the page's own figures report them.
// Where the race's pace comes from: the rate of the sound's clock (the audio
// context's time against the page's clock) and how late the page's timers
// fire; with --silent the page has no Web Audio, so the runtime's silent
// clock paces the race.
//   xvfb-run -a node bench/web_engines.mjs [--rounds N] [--seconds S] [--engine firefox|webkit] [--silent]
// Plays the bench's build of the page (racer_web_bench: the game with its
// figures probe). Needs the web build (scripts/play_web.sh --build-only, then
// the racer_web_bench target) and tests/web's
// node_modules (tests/web/run.sh installs them); both engines need an X
// display.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { openFirefox, openWebKit } from '../tests/web/engines.mjs';
import { BENCH_SITE, startPlainServer, waitFor } from '../tests/web/harness.mjs';

const { values: options } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' }, seconds: { type: 'string', default: '10' },
    engine: { type: 'string' },  // "firefox" or "webkit": only that one
    silent: { type: 'boolean', default: false },
  },
});
const ROUNDS = Number(options.rounds);
const RACE_SECONDS = Number(options.seconds);
const KEY_INTERVAL_MS = 400;
const LOAD_SECONDS = 60;

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const worst = (values) => Math.max(...values);
const sleep = (time) => new Promise((resolve) => setTimeout(resolve, time));
const figures = (game) => game.run(() => (window.Module && Module._racer_web_figures
  ? JSON.parse(UTF8ToString(Module._racer_web_figures())) : {}));

// From the navigation's start (the page's time origin) to its first race
// picture on screen; a key starts the game as soon as the page listens.
async function toRace(game) {
  await waitFor(() => game.run(() => !document.getElementById('start').hidden &&
    document.getElementById('start-text').textContent.startsWith('Click')), LOAD_SECONDS, 'the page never listened', 5);
  await game.press('6');
  return waitFor(async () => (await figures(game)).first_race_picture_ms, 10, 'the race never came on screen', 10);
}

// The audio context's time and the page's clock, in seconds, now.
const clocks = (game) => game.run(() => {
  const context = window.AL && AL.currentCtx && AL.currentCtx.audioCtx;
  return { audio: context ? context.currentTime : null, page: performance.now() / 1000, state: context ? context.state : 'none' };
});

// How late the page's timers fire (ms past their time), over a run of short
// sleeps as the game's waits are: median and worst.
const timerLateness = (game) => game.run(() => new Promise((resolve) => {
  const late = [];
  const SLEEPS = 60;
  const SLEEP_MS = 7.5;
  const next = () => {
    const asked = performance.now();
    setTimeout(() => {
      late.push(performance.now() - asked - SLEEP_MS);
      if (late.length < SLEEPS) next();
      else resolve(late);
    }, SLEEP_MS);
  };
  next();
}));

// The bench's site, or a copy whose page has no Web Audio (--silent).
let site = BENCH_SITE;
if (options.silent) {
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-bench-silent-'));
  fs.cpSync(BENCH_SITE, site, { recursive: true });
  fs.writeFileSync(path.join(site, 'silent.js'), 'delete window.AudioContext; delete window.webkitAudioContext;\n');
  const page = path.join(site, 'index.html');
  fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace(/<script src="controls\.js/, '<script src="silent.js"></script>\n$&'));
}

const plain = await startPlainServer(site);
try {
  const engines = [['firefox', 'Firefox ESR', openFirefox], ['webkit', 'WebKitGTK', openWebKit]];
  for (const [, name, open] of engines.filter(([key]) => !options.engine || key === options.engine)) {
    const first = [];
    const repeat = [];
    let game = null;
    for (let i = 0; i < ROUNDS; ++i) {
      game = await open(plain.url);
      first.push(await toRace(game));
      if (i + 1 < ROUNDS) await game.close();
    }
    for (let i = 0; i < ROUNDS; ++i) {
      await game.visit(plain.url);
      repeat.push(await toRace(game));
    }
    const start = await figures(game);
    const clocksBefore = await clocks(game);
    const began = performance.now();
    while (performance.now() - began < RACE_SECONDS * 1000) {
      await sleep(KEY_INTERVAL_MS);
      await game.press('6');  // the blue car stays standing; each key a key-to-screen sample
    }
    const end = await figures(game);
    const clocksAfter = await clocks(game);
    const seconds = (performance.now() - began) / 1000;
    const late = await timerLateness(game);
    await game.close();
    const keys = end.key_to_screen_ms;
    console.log(`${name}: navigation to race, first visit: median ${median(first).toFixed(0)} ms, worst ${worst(first).toFixed(0)} ms`);
    console.log(`${name}: navigation to race, repeat visit: median ${median(repeat).toFixed(0)} ms, worst ${worst(repeat).toFixed(0)} ms`);
    console.log(`${name}: race pace ${((end.passes - start.passes) / seconds).toFixed(2)} passes/s over ${seconds.toFixed(1)} s`);
    console.log(`${name}: key to screen (${keys.length} keys): median ${median(keys).toFixed(1)} ms, worst ${worst(keys).toFixed(1)} ms`);
    if (clocksAfter.audio !== null) {
      const rate = (clocksAfter.audio - clocksBefore.audio) / (clocksAfter.page - clocksBefore.page);
      console.log(`${name}: sound clock (${clocksAfter.state}) ${rate.toFixed(4)} s a second of the page's clock`);
    } else {
      console.log(`${name}: no Web Audio: the silent clock paces the race`);
    }
    console.log(`${name}: timers of ${7.5} ms late by median ${median(late).toFixed(2)} ms, worst ${worst(late).toFixed(2)} ms`);
  }
} finally {
  await plain.stop();
  if (site !== BENCH_SITE) fs.rmSync(site, { recursive: true, force: true });
}
