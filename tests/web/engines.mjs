// Firefox ESR and WebKitGTK as the tests and the bench drive them, each
// behind the same small face: run a script in the page, click, press a key,
// read the canvas back, visit an address, close. Firefox through
// puppeteer-core's WebDriver BiDi; WebKitGTK's MiniBrowser through
// WebKitWebDriver over W3C WebDriver (plain fetch). Both need an X display
// (Xvfb): neither has WebGL headless.
import { spawn } from 'node:child_process';
import net from 'node:net';
import puppeteer from 'puppeteer-core';

import { VIEW_HEIGHT, VIEW_WIDTH, canvasPicture, decodePng, grab, waitFor } from './harness.mjs';

const FIREFOX = process.env.RACER_FIREFOX || '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = process.env.RACER_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const MINI_BROWSER = process.env.RACER_MINI_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const START_SECONDS = 60;  // a cold engine on a busy machine: launch, load, compile

// ---- Firefox ESR through WebDriver BiDi ---------------------------------------

export async function openFirefox(url) {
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
      visit: (address) => page.goto(address),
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

export async function openWebKit(url) {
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
    }).catch((error) => (error instanceof TypeError ? null : Promise.reject(error))),  // not listening yet
    START_SECONDS, 'WebKitWebDriver did not answer', 100);
    session = created.sessionId;
    await call('POST', '/url', { url });
    // The window's size that gives the page the test's size.
    const inner = await call('POST', '/execute/sync', { script: 'return [innerWidth, innerHeight, outerWidth, outerHeight]', args: [] });
    await call('POST', '/window/rect', { width: VIEW_WIDTH + inner[2] - inner[0], height: VIEW_HEIGHT + inner[3] - inner[1] });
    const input = (actions) => call('POST', '/actions', { actions });
    return {
      run: (script) => call('POST', '/execute/sync', { script: `return (${script})()`, args: [] }),
      visit: (address) => call('POST', '/url', { url: address }),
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
