// The page in the other engines a player meets, from Debian, in Xvfb (run.sh
// starts it): Firefox ESR through puppeteer-core's WebDriver BiDi, and
// WebKitGTK's MiniBrowser through WebKitWebDriver over W3C WebDriver. Each
// loads the site from a plain static host (no headers at all), and plays it
// as the desktop draws it: the race, "6" stops the blue car, "2" steers it
// into the trees, the menu.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';

import {
  LIGHT_BLUE, ROAD_ROWS, SITE, VIEW_HEIGHT, VIEW_WIDTH, canvasPicture, decodePng, expectedPicture, fixClock, grab,
  menuMatches, raceMatches, startPlainServer, waitFor, waitPicture,
} from './harness.mjs';

const SUMMER_NOON = '2026-06-15 12:00:00';
const TREE_MENU = [SUMMER_NOON, '2@0.5'];
const FIREFOX = process.env.RACER_FIREFOX || '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = process.env.RACER_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const MINI_BROWSER = process.env.RACER_MINI_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Passes the blue car must stand through after "6" while the others drive on.
const STANDING_PASSES = 4;
const START_SECONDS = 60;  // a cold engine on a busy machine: launch, load, compile

let site;
let siteDir;

// The site as a player's host serves it, with one script before the page's
// own that starts the page's clock at SUMMER_NOON: neither engine's driver
// here can run a script before the page's.
before(async () => {
  siteDir = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-engines-'));
  fs.cpSync(SITE, siteDir, { recursive: true });
  fs.writeFileSync(path.join(siteDir, 'clock.js'), `(${fixClock})(${JSON.stringify(SUMMER_NOON)});\n`);
  const page = path.join(siteDir, 'index.html');
  fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<script src="page.js">', '<script src="clock.js"></script>\n<script src="page.js">'));
  site = await startPlainServer(siteDir);
});

after(async () => {
  await site?.stop();
  if (siteDir) fs.rmSync(siteDir, { recursive: true, force: true });
});

// ---- Firefox ESR through WebDriver BiDi ---------------------------------------

async function openFirefox(url) {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: FIREFOX, headless: false, timeout: START_SECONDS * 1000,
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'browser.shell.checkDefaultBrowser': false },
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: VIEW_WIDTH, height: VIEW_HEIGHT });
    await page.goto(url);
    return {
      run: (script) => page.evaluate(script),
      click: (x, y) => page.mouse.click(x, y),
      press: (key) => page.keyboard.press(key),
      grab: (width, height) => grab(page, width, height),
      close: () => browser.close(),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// ---- WebKitGTK through W3C WebDriver --------------------------------------------

const freePort = () => new Promise((resolve, reject) => {
  const probe = net.createServer();
  probe.on('error', reject);
  probe.listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
});

async function openWebKit(url) {
  const port = await freePort();
  const driver = spawn(WEBKIT_DRIVER, [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  const gone = new Promise((resolve) => driver.on('exit', resolve));
  const base = `http://127.0.0.1:${port}`;
  let session = null;
  const call = async (method, where, body) => {
    const response = await fetch(`${base}${session ? `/session/${session}` : ''}${where}`, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${where}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const close = async () => {
    try {
      if (session) await call('DELETE', '');
    } finally {
      driver.kill('SIGTERM');
      await gone;
    }
  };
  try {
    // The driver listens a moment after it starts.
    const created = await waitFor(() => call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINI_BROWSER, args: ['--automation'] } } },
    }).catch((error) => (/fetch failed/.test(String(error.cause || error)) ? null : Promise.reject(error))),
    START_SECONDS, 'WebKitWebDriver did not answer', 100);
    session = created.sessionId;
    await call('POST', '/url', { url });
    // The window's size that gives the page the test's size.
    const inner = await call('POST', '/execute/sync', { script: 'return [innerWidth, innerHeight, outerWidth, outerHeight]', args: [] });
    await call('POST', '/window/rect', { width: VIEW_WIDTH + inner[2] - inner[0], height: VIEW_HEIGHT + inner[3] - inner[1] });
    const input = (actions) => call('POST', '/actions', { actions });
    return {
      run: (script) => call('POST', '/execute/sync', { script: `return (${script})()`, args: [] }),
      click: (x, y) => input([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }]),
      press: (key) => input([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }]),
      grab: async (width, height) => {
        const box = await call('POST', '/execute/sync', {
          script: `const r = document.getElementById('canvas').getBoundingClientRect();
                   return { x: r.x, y: r.y, width: r.width, height: r.height, ratio: devicePixelRatio };`, args: [],
        });
        const shot = decodePng(Buffer.from(await call('GET', '/screenshot'), 'base64'));
        const at = (v) => Math.round(v * box.ratio);
        return canvasPicture(shot.crop(at(box.x), at(box.y), at(box.width), at(box.height)), box, width, height);
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

// ---- The same play in each engine ------------------------------------------------

// The blue car's columns in the road band, as a key to compare.
function blueCar(picture) {
  const columns = [];
  for (let y = ROAD_ROWS[0]; y < ROAD_ROWS[1]; ++y)
    for (let x = 0; x < picture.width; ++x) if (picture.pixel(x, y).join(',') === LIGHT_BLUE.join(',')) columns.push(x);
  return columns.length > 0 ? `${Math.min(...columns)}-${Math.max(...columns)}` : null;
}

const engines = [['Firefox ESR', openFirefox], ['WebKitGTK', openWebKit]];

for (const [name, open] of engines) {
  test(`${name}: from a plain host the race as the desktop draws it, "6" stops, "2" into the trees, the menu`, async () => {
    const game = await open(site.url);
    try {
      await waitFor(() => game.run(() => document.getElementById('start-text').textContent.startsWith('Click') &&
        !document.getElementById('start').hidden), START_SECONDS, `${name} did not load the game`, 100);
      await game.click(VIEW_WIDTH / 2, 100);
      await waitPicture(game, raceMatches(expectedPicture(SUMMER_NOON)), 20, `${name} does not draw the race as the desktop does`);

      // The blue car drives off; "6" stops it while the race goes on around it.
      const first = blueCar(await grab(game));
      await waitFor(async () => blueCar(await grab(game)) !== first, 10, `${name}: the blue car did not drive`, 0);
      await game.press('6');
      let last = await grab(game);
      let standing = 0;
      await waitFor(async () => {
        const next = await grab(game);
        if (!next.data.equals(last.data)) standing = blueCar(next) !== null && blueCar(next) === blueCar(last) ? standing + 1 : 0;
        last = next;
        return standing >= STANDING_PASSES;
      }, 20, `${name}: "6" did not stop the blue car`, 0);

      await game.press('2');
      await waitPicture(game, menuMatches(expectedPicture(...TREE_MENU)), 20, `${name}: "2" did not steer into the trees to the menu`);
      assert.equal(await game.run(() => document.getElementById('trouble').hidden), true, `${name} shows a sentence`);
    } finally {
      await game.close();
    }
  });
}
