// What the web version's tests share: the local server (scripts/serve_web.py)
// on a free port, headless Chromium driven by puppeteer-core, the game's page
// opened at a fixed local date and time and started by a real click, the
// canvas read back from a screenshot, the headless runtime's pictures
// (racer_expected of the desktop build), the game's glyphs, and Web Audio
// read through an analyser put before the page's audio destination.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
export const SITE = process.env.RACER_WEB_SITE || path.join(ROOT, 'build-web', 'site');
// The key probe (tests/web/key_probe.cpp) in the same page.
export const PROBE_SITE = process.env.RACER_WEB_PROBE || path.join(path.dirname(SITE), 'probe');
// The bench's build of the page: the game with its figures probe
// (bench/web_figures.cpp), which the players' site does not carry.
export const BENCH_SITE = process.env.RACER_WEB_BENCH || path.join(path.dirname(SITE), 'bench-site');
export const DESKTOP_BIN = process.env.RACER_DESKTOP_BIN || path.join(ROOT, 'build');

const CHROMIUM = process.env.RACER_CHROMIUM || '/usr/bin/chromium';

// The picture's size, colours and regions, shared with the desktop's tests
// (tests/e2e/pictures.py).
const TABLE = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'support', 'picture_table.json'), 'utf8'));
const FONT_HEX = path.join(ROOT, TABLE.font);
export const WIDTH = TABLE.width;
export const HEIGHT = TABLE.height;
export const CELL = TABLE.cell;
// The page's size in the tests: the picture's area is the 320 x 200 picture
// exactly twice over, with the page's button bar (3rem) below it.
export const BAR_HEIGHT = 48;
export const VIEW_WIDTH = 640;
export const VIEW_HEIGHT = 400 + BAR_HEIGHT;

export const BLACK = TABLE.colours.black;
export const BLUE = TABLE.colours.blue;
export const WHITE = TABLE.colours.white;
export const LIGHT_BLUE = TABLE.colours.light_blue;
export const LIGHT_GREY = TABLE.colours.light_grey;

// Regions of the race that depend on the random numbers or the moment of the
// read-back: the road with the cars and the "You are winning!/losing." row.
export const ROAD_ROWS = TABLE.road_rows;
export const STATUS_ROWS = TABLE.status_rows;
export const SKY_ROWS = TABLE.sky_rows;
// The menu's cursor car, wiped and put again in every pass of the menu.
export const MENU_CURSORS = TABLE.menu_cursors;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- Pictures ------------------------------------------------------------------

export class Picture {
  constructor(width, height, data) {
    Object.assign(this, { width, height, data });
  }

  pixel(x, y) {
    const i = (y * this.width + x) * 3;
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }

  regionColours(x0, y0, x1, y1) {
    const found = new Set();
    for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) found.add(this.pixel(x, y).join(','));
    return found;
  }

  save(file) {
    fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${this.width} ${this.height}\n255\n`), Buffer.from(this.data)]));
  }

  // The part of the picture in the rectangle (x, y, width, height).
  crop(x, y, width, height) {
    const out = Buffer.alloc(width * height * 3);
    for (let row = 0; row < height; ++row)
      this.data.copy(out, row * width * 3, ((y + row) * this.width + x) * 3, ((y + row) * this.width + x + width) * 3);
    return new Picture(width, height, out);
  }

  static fromPpm(blob) {
    const fields = [];
    let pos = 0;
    while (fields.length < 4) {
      while (/\s/.test(String.fromCharCode(blob[pos]))) ++pos;
      let end = pos;
      while (!/\s/.test(String.fromCharCode(blob[end]))) ++end;
      fields.push(blob.subarray(pos, end).toString());
      pos = end;
    }
    ++pos;
    const [magic, width, height, max] = fields;
    if (magic !== 'P6' || max !== '255') throw new Error('not an 8-bit PPM picture');
    return new Picture(Number(width), Number(height), blob.subarray(pos, pos + width * height * 3));
  }
}

// Decodes the 8-bit RGB or RGBA, non-interlaced PNG a screenshot gives, to RGB.
export function decodePng(blob) {
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < blob.length) {
    const length = blob.readUInt32BE(pos);
    const type = blob.toString('latin1', pos + 4, pos + 8);
    const body = blob.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) throw new Error('unexpected PNG format');
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 0xff;
    }
    for (let x = 0; x < width; ++x) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    previous = line;
  }
  return new Picture(width, height, out);
}

// Pixels where `actual` differs from `expected`, outside the skipped areas.
export function differences(actual, expected, { skipRows = [], skipRects = [] } = {}) {
  if (actual.width !== expected.width || actual.height !== expected.height)
    return [['size', [actual.width, actual.height], [expected.width, expected.height]]];
  const found = [];
  for (let y = 0; y < expected.height; ++y) {
    if (skipRows.some(([r0, r1]) => y >= r0 && y < r1)) continue;
    for (let x = 0; x < expected.width; ++x) {
      if (skipRects.some(([x0, y0, x1, y1]) => x >= x0 && x < x1 && y >= y0 && y < y1)) continue;
      const a = actual.pixel(x, y), e = expected.pixel(x, y);
      if (a[0] !== e[0] || a[1] !== e[1] || a[2] !== e[2]) found.push([[x, y], a, e]);
    }
  }
  return found;
}

export const raceMatches = (expected) => (p) =>
  differences(p, expected, { skipRows: [ROAD_ROWS, STATUS_ROWS] }).length === 0;
export const menuMatches = (expected) => (p) => differences(p, expected, { skipRects: MENU_CURSORS }).length === 0;

// The headless runtime's picture for a start at `when` ("YYYY-MM-DD HH:MM:SS")
// and keys "K@SECONDS".
const expectedCache = new Map();
export function expectedPicture(when, ...keys) {
  const name = [when, ...keys].join(' ');
  if (!expectedCache.has(name)) {
    const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'racer-web-expected-')), 'picture.ppm');
    const [date, time] = when.split(' ');
    execFileSync(path.join(DESKTOP_BIN, 'racer_expected'), [date, time, out, ...keys], { stdio: 'ignore' });
    expectedCache.set(name, Picture.fromPpm(fs.readFileSync(out)));
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
  return expectedCache.get(name);
}

// The 8 x 8 glyphs the game prints with, read from the same file.
export class Font {
  constructor() {
    const rows = fs.readFileSync(FONT_HEX, 'utf8').split('\n').map((l) => l.trim().toLowerCase()).filter(Boolean);
    this.byBitmap = new Map();
    for (let code = 32; code < 127; ++code) if (!this.byBitmap.has(rows[code])) this.byBitmap.set(rows[code], String.fromCharCode(code));
  }

  // Reads `count` cells from (x, y): glyph pixels `foreground`, the rest
  // `background`; a cell with any other colour reads as '?'.
  read(picture, x, y, count, foreground, background) {
    const fg = foreground.join(','), bg = background.join(',');
    let text = '';
    for (let cell = 0; cell < count; ++cell) {
      let hex = '';
      let clean = true;
      for (let gy = 0; gy < CELL; ++gy) {
        let bits = 0;
        for (let gx = 0; gx < CELL; ++gx) {
          const c = picture.pixel(x + cell * CELL + gx, y + gy).join(',');
          bits <<= 1;
          if (c === fg) bits |= 1;
          else if (c !== bg) clean = false;
        }
        hex += bits.toString(16).padStart(2, '0');
      }
      text += clean ? this.byBitmap.get(hex) ?? '?' : '?';
    }
    return text;
  }

  // Text row `row` (from 1) of the game's text grid: white on black.
  readRow(picture, row, count) {
    return this.read(picture, 0, (row - 1) * CELL, count, WHITE, BLACK);
  }
}

// ---- Server and browser -------------------------------------------------------------

// Runs a server of `args` until it prints the address it listens on (found
// by `addressIn` in its output); resolves to { url, stop }.
async function spawnServer(name, args, stdio, addressIn) {
  const server = spawn('python3', args, { stdio: ['ignore', 'pipe', stdio] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`the ${name} did not start`)), 20000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = addressIn(text);
      if (found) {
        clearTimeout(timer);
        resolve(found);
      }
    });
    server.on('exit', (code) => reject(new Error(`the ${name} ended with ${code}`)));
  });
  return {
    url,
    stop: () => new Promise((resolve) => {
      if (server.exitCode !== null || server.signalCode !== null) return resolve();
      server.on('exit', resolve);
      server.kill('SIGTERM');
    }),
  };
}

// Starts scripts/serve_web.py for `directory` on a free port.
export const startServer = (directory = SITE) =>
  spawnServer('server', [path.join(ROOT, 'scripts', 'serve_web.py'), directory, '--port', '0'], 'inherit',
    (text) => (/http:\/\/[\d.]+:\d+\//.exec(text) || [])[0]);

// Starts Python's plain static file server (no headers of its own, as a
// host that cannot set any) for `directory`.
export const startPlainServer = (directory = SITE) =>
  spawnServer('plain server', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', directory, '0'],
    'ignore', (text) => {
      const found = /port (\d+)/.exec(text);
      return found && `http://127.0.0.1:${found[1]}/`;
    });

// Headless Chromium; `args` are further launch flags.
// `preferences` go into the profile before the start (as a player's own
// settings would, e.g. cookies and site data blocked).
export async function launchBrowser(args = [], preferences = null) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-web-chromium-'));
  if (preferences) {
    fs.mkdirSync(path.join(profile, 'Default'));
    fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify(preferences));
  }
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      ...args],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Runs in the page before any of its scripts: the page's clock starts at the
// local date and time `when` and runs on from there.
export function fixClock(when) {
  const Real = Date;
  const [date, time] = when.split(' ');
  const [year, month, day] = date.split('-').map(Number);
  const [hour, minute, second] = time.split(':').map(Number);
  const start = new Real(year, month - 1, day, hour, minute, second).getTime();
  const origin = performance.now();
  const now = () => start + (performance.now() - origin);
  class FixedDate extends Real {
    constructor(...args) {
      if (args.length === 0) super(now());
      else super(...args);
    }
    static now() { return now(); }
  }
  globalThis.Date = FixedDate;
}

// Runs in the page before any of its scripts: every connection to an audio
// context's destination goes through an analyser of that context
// (window.racerAnalysers); or, with `noWebAudio`, the page has no Web Audio.
function watchAudio(noWebAudio) {
  if (noWebAudio) {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    return;
  }
  window.racerAnalysers = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
    const context = target.context;
    if (!context.racerAnalyser) {
      const analyser = context.createAnalyser();
      analyser.fftSize = 32768;
      analyser.smoothingTimeConstant = 0;
      connect.call(analyser, target);
      context.racerAnalyser = analyser;
      window.racerAnalysers.push(analyser);
    }
    return connect.call(this, context.racerAnalyser, ...rest);
  };
}

// Opens a page of the game at local time `when` in a context of its own and
// waits for its start note. `start` is how the player starts it: 'click' (on
// the picture), 'key' (a "6"), or null to leave it waiting. Returns the page
// with `navigatedAt` and `startedAt` (ms, the test's clock).
// `prepare(page)` runs before the navigation (emulation, interception, more
// scripts); `viewport` replaces the test's page size; with `waitStart` false
// the page is returned as soon as it has loaded.
export async function openGame(browser, url, when, {
  noWebAudio = false, start = 'click', context = null, prepare = null, viewport = null, waitStart = true,
} = {}) {
  const ownContext = context === null;
  context = context || await browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.setViewport(viewport || { width: VIEW_WIDTH, height: VIEW_HEIGHT });
  await page.evaluateOnNewDocument(fixClock, when);
  await page.evaluateOnNewDocument(watchAudio, noWebAudio);
  if (prepare) await prepare(page);
  page.closeContext = ownContext ? () => context.close() : () => page.close();
  page.navigatedAt = performance.now();
  await page.goto(url);
  if (!waitStart) return page;
  await waitStartNote(page);
  if (start === 'click') {
    page.startedAt = performance.now();
    await page.mouse.click(VIEW_WIDTH / 2, (VIEW_HEIGHT - BAR_HEIGHT) / 2);
  } else if (start === 'key') {
    page.startedAt = performance.now();
    await page.keyboard.press('6');
  }
  return page;
}

// Waits until the page asks the player to start (the module is loaded).
export const waitStartNote = (page, seconds = 20) =>
  page.waitForFunction(() => document.getElementById('start-text').textContent.startsWith('Click') &&
    !document.getElementById('start').hidden, { timeout: seconds * 1000 });

// The bench's page's figures (BENCH_SITE only).
export const figures = (page) => page.evaluate(() => JSON.parse(UTF8ToString(Module._racer_web_figures())));

// The canvas's box on the page, in CSS pixels.
// In a page that holds the game in a frame (page.gameFrame), the canvas's
// box in the frame moved by the frame's place on the page.
export async function canvasBox(page) {
  const inner = await (page.gameFrame || page).$eval('#canvas', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  if (!page.gameFrame) return inner;
  const outer = await page.$eval('iframe', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + e.clientLeft, y: r.y + e.clientTop };
  });
  return { ...inner, x: inner.x + outer.x, y: inner.y + outer.y };
}

// The game's own answer: is it paused?
export const gamePaused = (page) => (page.gameFrame || page).evaluate(() => Module._racer_paused() === 1);

// Waits until the race has drawn `passes` new pictures, each still the race
// of `expected`; fails at once when another picture (the menu after a crash)
// shows.
export async function racesOn(page, expected, passes, seconds, message) {
  const deadline = performance.now() + seconds * 1000;
  const matches = raceMatches(expected);
  let last = await grab(page);
  for (let seen = 0; seen < passes;) {
    if (performance.now() > deadline) throw new Error(`${message}: the race stood still`);
    const next = await grab(page);
    if (!matches(next)) throw new Error(message);
    if (!next.data.equals(last.data)) ++seen;
    last = next;
  }
}

// The page's pixels in `box` (default: the canvas), as a Picture.
export async function shoot(page, box = null) {
  box = box || await canvasBox(page);
  // Chromium's fast PNG encoding: the tests read many pictures a second.
  // Firefox's protocol refuses the option.
  const fast = page.browser().protocol === 'cdp' ? { optimizeForSpeed: true } : {};
  return decodePng(await page.screenshot({ type: 'png', clip: box, ...fast }));
}

// A width x height picture sampled from `shot` at the middles of the squares
// of the rectangle (x0, y0, w, h): the picture as drawn over that rectangle.
export function sample(shot, [x0, y0, w, h], width = WIDTH, height = HEIGHT) {
  const out = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      out.set(shot.pixel(Math.floor(x0 + (x + 0.5) * w / width), Math.floor(y0 + (y + 0.5) * h / height)), (y * width + x) * 3);
  return new Picture(width, height, out);
}

// The canvas read back as the player sees it, one sample from the middle of
// each picture pixel's square: the picture stands at a whole scale, centred
// in the canvas. `origin` is the picture's top-left on the page.
// A page driven by another protocol brings its own read-back (page.grab).
export async function grab(page, width = WIDTH, height = HEIGHT) {
  if (page.grab) return page.grab(width, height);
  const box = await canvasBox(page);
  return canvasPicture(await shoot(page, box), box, width, height);
}

// The picture on the canvas from `shot`, a screenshot of the canvas's box
// `box` (CSS pixels on the page, for origin).
export function canvasPicture(shot, box, width = WIDTH, height = HEIGHT) {
  const scale = Math.max(1, Math.min(Math.floor(shot.width / width), Math.floor(shot.height / height)));
  const x0 = Math.floor((shot.width - width * scale) / 2), y0 = Math.floor((shot.height - height * scale) / 2);
  const picture = sample(shot, [x0, y0, width * scale, height * scale], width, height);
  let sharp = true;  // every canvas pixel of a square is its picture pixel
  for (let y = 0; y < height && sharp; ++y)
    for (let x = 0; x < width && sharp; ++x) {
      const p = picture.pixel(x, y).join(',');
      for (let dy = 0; dy < scale && sharp; ++dy)
        for (let dx = 0; dx < scale; ++dx)
          if (shot.pixel(x0 + x * scale + dx, y0 + y * scale + dy).join(',') !== p) { sharp = false; break; }
    }
  Object.assign(picture, { sharp, scale, origin: [box.x + x0, box.y + y0] });
  picture.blackAround = [[0, 0, shot.width, y0], [0, y0 + height * scale, shot.width, shot.height],
    [0, 0, x0, shot.height], [x0 + width * scale, 0, shot.width, shot.height]]
    .every(([ax, ay, bx, by]) => { const c = shot.regionColours(ax, ay, bx, by); return c.size === 0 || (c.size === 1 && c.has('0,0,0')); });
  return picture;
}

// Reads the canvas back until `predicate(picture)` holds; on failure keeps the
// last picture beside the test's output and fails with `message`.
export async function waitPicture(page, predicate, seconds, message) {
  const deadline = performance.now() + seconds * 1000;
  let last = null;
  for (;;) {
    last = await grab(page);
    if (predicate(last)) return last;
    if (performance.now() > deadline) {
      const file = path.join(os.tmpdir(), `racer-web-last-${process.pid}-${Date.now()}.ppm`);
      last.save(file);
      throw new Error(`${message} (last read-back in ${file})`);
    }
    await sleep(50);
  }
}

export async function waitFor(predicate, seconds, message, interval = 20) {
  const deadline = performance.now() + seconds * 1000;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(message);
    await sleep(interval);
  }
}

// A key of the keypad as the browser reports it: `key` is what NumLock makes
// of it ("2" with NumLock on, "ArrowDown" with it off).
export async function pressKeypad(page, digit, key, keyCode) {
  const session = await page.createCDPSession();
  const event = { key, code: `Numpad${digit}`, location: 3, windowsVirtualKeyCode: keyCode };
  await session.send('Input.dispatchKeyEvent', { type: key.length === 1 ? 'keyDown' : 'rawKeyDown', text: key.length === 1 ? key : undefined, ...event });
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
  await session.detach();
}

// The strongest frequency Web Audio plays now, in hertz, with its level in dB.
// Watches the analyser in the page itself, every few milliseconds, for a
// peak within 6 Hz of `hertz` above -80 dB, and keeps the first one heard
// (window.racerHeard): a short tone is caught however slow the test's own
// round trips to the page are.
export const listenFor = (page, hertz) => page.evaluate((target) => {
  window.racerHeard = null;
  const analyser = (window.racerAnalysers || [])[0];
  if (!analyser) return;
  const bins = new Float32Array(analyser.frequencyBinCount);
  const timer = setInterval(() => {
    analyser.getFloatFrequencyData(bins);
    let best = 0;
    for (let i = 1; i < bins.length; ++i) if (bins[i] > bins[best]) best = i;
    const found = best * analyser.context.sampleRate / analyser.fftSize;
    if (bins[best] > -80 && Math.abs(found - target) < 6) {
      window.racerHeard = { hertz: found, level: bins[best] };
      clearInterval(timer);
    }
  }, 5);
}, hertz);
export const heard = (page) => page.evaluate(() => window.racerHeard);

export const audioPeak = (page) => page.evaluate(() => {
  const analyser = (window.racerAnalysers || [])[0];
  if (!analyser) return null;
  const bins = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(bins);
  let best = 0;
  for (let i = 1; i < bins.length; ++i) if (bins[i] > bins[best]) best = i;
  return { hertz: best * analyser.context.sampleRate / analyser.fftSize, level: bins[best] };
});
