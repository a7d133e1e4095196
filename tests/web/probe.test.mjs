// The page's keyboard and error box, through the key probe (key_probe.cpp) in
// our own page in headless Chromium: which key texts real key events give
// (main row, arrows, keypad with NumLock off and on, named keys; a French
// keyboard's main row by place), auto-repeat,
// Pause, Alt+Enter kept out of the game, the keys kept from the browser's own
// actions, the page's own keys (the starting key, Tab, Enter on a button),
// and the error box answered by Y, a click on Yes, and N.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  BLACK, BLUE, CELL, Font, LIGHT_GREY, PROBE_SITE, WHITE, grab, launchBrowser, openGame, pressKeypad,
  sleep, startServer, waitFor, waitPicture,
} from './harness.mjs';

const WHEN = '2026-03-01 10:00:00';
// The box's measures in picture pixels: title 12, padding 8, three lines of 10,
// padding 8, buttons 16, padding 8.
const BOX_HEIGHT = 82;
const BUTTON_W = 48, BUTTON_H = 16, BUTTON_GAP = 16;


let server;
let browser;
const font = new Font();

before(async () => {
  server = await startServer(PROBE_SITE);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function withProbe(body) {
  const page = await openGame(browser, server.url, WHEN);
  try {
    await waitPicture(page, (p) => font.readRow(p, 1, 5) === 'probe', 10, 'the probe did not start');
    await body(page);
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  } finally {
    await page.closeContext();
  }
}

const probeRows = (p) => [font.readRow(p, 3, 20).trimEnd(), font.readRow(p, 4, 20).trimEnd()];

// Seconds a key may take to show: long enough for a browser busy beside
// other builds (a full-screen change in between can hold the picture for
// seconds), and still a hang's bound.
const PROBE_PATIENCE_SECONDS = 20;
// Alt+Enter's round: four full-screen presentations, then the window again.
const PRESENTATION_STEPS = 5;

function waitProbe(page, keys, last, message) {
  const want = [`keys ${keys}`, `last ${last}`];
  return waitPicture(page, (p) => probeRows(p).join('|') === want.join('|'), PROBE_PATIENCE_SECONDS,
    `${message}: wanted ${want.join(', ')}`);
}

// A key held down: its first press and `repeats` auto-repeated ones, as the
// browser sends them.
async function holdKey(page, key, code, keyCode, repeats) {
  const session = await page.createCDPSession();
  const event = { key, code, text: key, windowsVirtualKeyCode: keyCode };
  await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event });
  for (let i = 0; i < repeats; ++i) {
    await sleep(30);
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', autoRepeat: true, ...event });
  }
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
  await session.detach();
}

test('key texts of real key events: main row, arrows, keypad with NumLock off and on, named keys', () =>
  withProbe(async (page) => {
    const press = (name) => () => page.keyboard.press(name);
    const table = [
      ['"2"', press('2'), '50'],
      ['Down', press('ArrowDown'), '0 80'], ['Up', press('ArrowUp'), '0 72'],
      ['Left', press('ArrowLeft'), '0 75'], ['Right', press('ArrowRight'), '0 77'],
      ['keypad 2 without NumLock', () => pressKeypad(page, 2, 'ArrowDown', 40), '0 80'],
      ['keypad 8 without NumLock', () => pressKeypad(page, 8, 'ArrowUp', 38), '0 72'],
      ['keypad 4 without NumLock', () => pressKeypad(page, 4, 'ArrowLeft', 37), '0 75'],
      ['keypad 6 without NumLock', () => pressKeypad(page, 6, 'ArrowRight', 39), '0 77'],
      // The keypad's 5 without NumLock gives nothing: the "m" after it is the next key read.
      ['keypad 5 without NumLock, "m"', async () => { await pressKeypad(page, 5, 'Clear', 12); await page.keyboard.press('m'); }, '109'],
      ['keypad 2 with NumLock', () => pressKeypad(page, 2, '2', 98), '50'],
      ['keypad 5 with NumLock', () => pressKeypad(page, 5, '5', 101), '53'],
      ['keypad 4 with NumLock', () => pressKeypad(page, 4, '4', 100), '52'],
      ['keypad 6 with NumLock', () => pressKeypad(page, 6, '6', 102), '54'],
      ['keypad 8 with NumLock', () => pressKeypad(page, 8, '8', 104), '56'],
      ['Enter', press('Enter'), '13'], ['Space', press('Space'), '32'], ['Escape', press('Escape'), '27'],
      ['Shift+A', async () => { await page.keyboard.down('Shift'); await page.keyboard.press('KeyA'); await page.keyboard.up('Shift'); }, '65'],
      ['Home', press('Home'), '0 71'], ['Page Down', press('PageDown'), '0 81'], ['F1', press('F1'), '0 59'],
    ];
    let count = 0;
    for (const [name, action, last] of table) {
      await action();
      ++count;
      await waitProbe(page, count, last, `after ${name}`);
    }

    // A held key repeats as the browser repeats it.
    await holdKey(page, '3', 'Digit3', 51, 5);
    count += 6;
    await waitProbe(page, count, '51', 'a held "3" with five repeats');

    // Pause: the probe stops; the next key only resumes it.
    await page.keyboard.press('Pause');
    await sleep(200);
    await page.keyboard.press('4');
    await sleep(300);
    await page.keyboard.press('6');
    ++count;
    await waitProbe(page, count, '54', 'the key that ended the pause was stored');

    // Alt+Enter steps the presentations and is no key of the game's. The
    // first asks the browser for full screen, and the page steps once the
    // browser says it came (its change event, which the game hears before a
    // listener added now); the fifth leaves full screen. Each press waits
    // for the step before it, as a player sees it.
    await page.evaluate(() => {
      window.racerFullScreenChanges = 0;
      document.addEventListener('fullscreenchange', () => { ++window.racerFullScreenChanges; });
    });
    const fullScreenChanges = () => page.evaluate(() => window.racerFullScreenChanges);
    for (let i = 0; i < PRESENTATION_STEPS; ++i) {
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
      if (i === 0) await waitFor(async () => (await fullScreenChanges()) === 1, PROBE_PATIENCE_SECONDS, 'Alt+Enter brought no full screen');
    }
    await waitFor(async () => (await fullScreenChanges()) === 2, PROBE_PATIENCE_SECONDS, 'the fifth Alt+Enter did not leave full screen');
    await page.keyboard.press('9');
    ++count;
    await waitProbe(page, count, '57', 'Alt+Enter reached the key buffer');

    // The keys the game takes do nothing else in the page: no scrolling, no
    // browser action (the default of each event is prevented); a browser
    // shortcut such as Ctrl+L keeps its own, and Tab, which the game does not
    // use, moves the focus as on any page.
    await page.evaluate(() => {
      window.racerPrevented = [];
      window.addEventListener('keydown', (e) => window.racerPrevented.push([e.key, e.defaultPrevented]));
    });
    for (const name of ['Space', 'ArrowDown', 'PageDown', 'Home', 'Tab', 'Backspace', '2']) await page.keyboard.press(name);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyL');
    await page.keyboard.up('Control');
    const prevented = await page.evaluate(() => window.racerPrevented);
    assert.deepEqual(prevented, [[' ', true], ['ArrowDown', true], ['PageDown', true], ['Home', true], ['Tab', false],
      ['Backspace', true], ['2', true], ['Control', false], ['l', false]]);
  }));

// One key as a keyboard sends it, by its place (`code`) and its text on the
// layout (`key`), Shift held or not.
async function pressByPlace(page, { key, code, shift = false }) {
  const session = await page.createCDPSession();
  const SHIFT = 8;
  const event = { key, code, modifiers: shift ? SHIFT : 0 };
  const printable = [...key].length === 1;
  await session.send('Input.dispatchKeyEvent', { type: printable ? 'keyDown' : 'rawKeyDown', text: printable ? key : undefined, ...event });
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
  await session.detach();
}

test('a French keyboard: the main row gives its digits by place, with and without Shift; other keys keep their texts', () =>
  withProbe(async (page) => {
    // [code, key as the French layout gives it, Shift, the probe's last codes]
    const table = [
      ['Digit1', '&', false, '49'], ['Digit2', '\u00e9', false, '50'], ['Digit3', '"', false, '51'],
      ['Digit4', "'", false, '52'], ['Digit5', '(', false, '53'], ['Digit6', '-', false, '54'],
      ['Digit7', '\u00e8', false, '55'], ['Digit8', '_', false, '56'], ['Digit9', '\u00e7', false, '57'],
      ['Digit0', '\u00e0', false, '48'],
      ['Digit2', '2', true, '50'], ['Digit6', '6', true, '54'],
      // A US keyboard's Shift on the main row: still the digit key.
      ['Digit4', '$', true, '52'],
      ['KeyQ', 'a', false, '97'], ['KeyQ', 'A', true, '65'], ['Semicolon', 'm', false, '109'],
      ['Minus', ')', false, '41'],
      // An input method that keeps the key's text to itself: the main row by place...
      ['Digit8', 'Process', false, '56'],
    ];
    let count = 0;
    for (const [code, key, shift, last] of table) {
      await pressByPlace(page, { key, code, shift });
      ++count;
      await waitProbe(page, count, last, `after ${shift ? 'Shift+' : ''}${code} (${key})`);
    }
    // ...and any other key it holds is no key of the game's: the "m" after it is the next read.
    await pressByPlace(page, { key: 'Process', code: 'KeyS' });
    await pressByPlace(page, { key: 'm', code: 'Semicolon' });
    ++count;
    await waitProbe(page, count, '109', 'after an input method\'s KeyS');
    // The keypad keeps its NumLock rule on this layout too.
    const keypad = [[2, 'ArrowDown', 40, '0 80'], [2, '2', 98, '50'], [8, 'ArrowUp', 38, '0 72'], [8, '8', 104, '56']];
    for (const [digit, key, keyCode, last] of keypad) {
      await pressKeypad(page, digit, key, keyCode);
      ++count;
      await waitProbe(page, count, last, `after keypad ${digit} as ${key}`);
    }
  }));

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.textContent);

test('the page\'s keys: the starting key is not the game\'s, Tab moves through the page\'s buttons, Enter on one is not the game\'s', async () => {
  const page = await openGame(browser, server.url, WHEN, { start: 'key' });
  try {
    // The "6" that started the probe never reached it: the next key is its first.
    await waitPicture(page, (p) => font.readRow(p, 1, 5) === 'probe', 10, 'a key press did not start the probe');
    await page.keyboard.press('3');
    await waitProbe(page, 1, '51', 'the key that started the page reached the game');

    // Tab is the page's: focus goes to the buttons in order and back out.
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Full screen', 'Tab did not move to the Full screen button');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Mute', 'the second Tab did not move to Mute');
    // Enter on a focused button acts on it and is no key of the game's.
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true', 'Enter on Mute did not mute');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'false', 'Enter on Mute again did not unmute');
    // Keys other than Enter and Space still play with a button focused.
    await page.keyboard.press('7');
    await waitProbe(page, 2, '55', 'Tab or Enter reached the game, or a key with a button focused did not');
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  } finally {
    await page.closeContext();
  }
});

// The error box's frame, found by its blue title bar.
function findBox(picture) {
  let x0 = Infinity, y0 = Infinity, x1 = -1;
  for (let y = 0; y < picture.height; ++y)
    for (let x = 0; x < picture.width; ++x)
      if (picture.pixel(x, y).join(',') === BLUE.join(',')) {
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x);
      }
  return x1 < 0 ? null : { x: x0 - 1, y: y0 - 1, width: x1 + 2 - (x0 - 1) };
}

function boxButtons({ x, y, width }) {
  const centre = x + (width >> 1);
  const top = y + BOX_HEIGHT - 8 - BUTTON_H;
  return { yes: [centre - (BUTTON_GAP >> 1) - BUTTON_W, top], no: [centre + (BUTTON_GAP >> 1), top] };
}

function boxIsRight(picture) {
  const frame = findBox(picture);
  if (!frame) return false;
  const { yes, no } = boxButtons(frame);
  const lines = [0, 1, 2].map((i) => font.read(picture, frame.x + 8, frame.y + 20 + 10 * i, (frame.width - 16) / CELL | 0, BLACK, LIGHT_GREY).trimEnd());
  return font.read(picture, frame.x + 4, frame.y + 2, 18, WHITE, BLUE) === 'Unhandled Error #5' &&
    /^Line: \d+ \(in main module\)$/.test(lines[0]) && lines[1] === 'Illegal function call' && lines[2] === 'Continue?' &&
    font.read(picture, yes[0] + (BUTTON_W - 24) / 2, yes[1] + 4, 3, BLACK, LIGHT_GREY) === 'Yes' &&
    font.read(picture, no[0] + (BUTTON_W - 16) / 2, no[1] + 4, 2, BLACK, LIGHT_GREY) === 'No';
}

test('the error box: Y and a click on Yes go on, keys meanwhile stay out of the game, N ends the program', () =>
  withProbe(async (page) => {
    await page.keyboard.press('e');
    await waitPicture(page, boxIsRight, 5, 'the error box did not appear as it should');
    await page.keyboard.press('4');  // not for the game while the box is up
    await page.keyboard.press('y');
    await waitPicture(page, (p) => !findBox(p) && probeRows(p).join('|') === 'keys 1|last 101', 5, 'Y did not close the box and go on');
    await page.keyboard.press('1');
    await waitProbe(page, 2, '49', 'the key pressed while the box was up reached the game');

    await page.keyboard.press('e');
    const picture = await waitPicture(page, boxIsRight, 5, 'the second error box did not appear');
    const [yesX, yesY] = boxButtons(findBox(picture)).yes;
    const [x0, y0] = picture.origin;
    await page.mouse.click(x0 + (yesX + BUTTON_W / 2) * picture.scale, y0 + (yesY + BUTTON_H / 2) * picture.scale);
    await waitPicture(page, (p) => !findBox(p) && probeRows(p).join('|') === 'keys 3|last 101', 5, 'a click on Yes did not close the box');

    await page.keyboard.press('e');
    await waitPicture(page, boxIsRight, 5, 'the third error box did not appear');
    await page.keyboard.press('n');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 3000 });
    assert.ok(boxIsRight(await grab(page)) === false, 'the box stayed up after No');
  }));
