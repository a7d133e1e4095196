// The web version in headless Chromium: the page served by scripts/serve_web.py,
// real clicks and key events, the canvas read back from screenshots and
// compared with the headless runtime's pictures, Web Audio read through an
// analyser, and the page's own figures read as bounds against hangs (the
// figures themselves are bench/web_page.mjs's).
//   node --test tests/web/   (after scripts/play_web.sh --build-only and the desktop build)
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  BAR_HEIGHT, BENCH_SITE, BLACK, BLUE, Font, HEIGHT, LIGHT_BLUE, VIEW_HEIGHT, VIEW_WIDTH, ROAD_ROWS, SKY_ROWS, STATUS_ROWS, WHITE, WIDTH,
  audioPeak, differences, expectedPicture, figures, grab, heard, launchBrowser, listenFor, menuMatches, openGame,
  pressKeypad, raceMatches, sample, shoot, startServer, waitFor, waitPicture,
} from './harness.mjs';

const SUMMER_NOON = '2026-06-15 12:00:00';
const SUMMER_NIGHT = '2026-06-15 23:00:00';
const WINTER_NOON = '2026-01-15 12:00:00';

const HUM_HERTZ = 100;
const BEEP_HERTZ = 783.99;
const PASSES_PER_SECOND = 20;
// Seconds a full-screen change may take to show in a browser busy beside
// other builds; a bound for a hang, not a speed.
const FULL_SCREEN_PATIENCE_SECONDS = 20;

let server;
let benchServer;  // the bench's page, for the figures the pace is read from
let browser;
const font = new Font();

before(async () => {
  [server, benchServer, browser] = await Promise.all([startServer(), startServer(BENCH_SITE), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await benchServer?.stop();
});

// Runs `body` on a fresh page of the game started at `when`; the page must
// raise no script error meanwhile.
// With `bench` the bench's page, which carries the figures probe.
async function withGame(when, options, body, bench = false) {
  const page = await openGame(browser, (bench ? benchServer : server).url, when, options);
  try {
    await body(page);
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  } finally {
    await page.closeContext();
  }
}

// Starts the race and stops the blue car at once: standing in the lower lane it
// would end the race by chance within seconds. The key waits in the buffer
// until the race's first pass reads it.
async function startRace(page, when) {
  await page.keyboard.press('6');
  return waitPicture(page, raceMatches(expectedPicture(when)), 10, `the race at ${when} never matched the headless picture`);
}

const key = (page, ...names) => names.reduce((done, name) => done.then(() => page.keyboard.press(name, { delay: 30 })), Promise.resolve());
const colourSet = (...colours) => new Set(colours.map((c) => c.join(',')));
const roadDrawn = (p) => p.regionColours(0, 30, WIDTH, 51).has('85,85,85');

function blueCarX(picture) {
  // The blue car in the lower lane (rows 43 to 47): colour 1 over the road's 8 shows as light blue.
  let found = null;
  for (let y = 43; y < 48; ++y)
    for (let x = 0; x < WIDTH; ++x)
      if (picture.pixel(x, y).join(',') === LIGHT_BLUE.join(',') && (found === null || x < found)) found = x;
  return found;
}

// The blue car's place once it stands: the same in two read-backs in a row.
async function blueCarStanding(page) {
  let last = null;
  return waitFor(async () => {
    const x = blueCarX(await grab(page));
    const standing = x !== null && x === last;
    last = x;
    return standing && x;
  }, 5, 'the blue car never stood in the lower lane', 100);
}

// Read-backs of a race standing still: waits until two in a row are the same,
// then takes STILL_READS more, which must all be that picture. Returns it.
const STILL_READS = 8;
async function heldStill(page, message) {
  let last = await grab(page);
  await waitFor(async () => {
    const p = await grab(page);
    const same = p.data.equals(last.data);
    last = p;
    return same;
  }, 5, 'the picture never stood still', 50);
  for (let i = 0; i < STILL_READS; ++i) assert.ok((await grab(page)).data.equals(last.data), message);
  return last;
}

// Read-backs while the race goes on: `check` on each until the road has
// changed MOVING_READS times (a second's passes or so on a quiet machine).
const MOVING_READS = 10;
async function raceGoesOn(page, check) {
  let last = await grab(page);
  for (let changes = 0; changes < MOVING_READS;) {
    const p = await waitPicture(page, (q) => !q.data.equals(last.data), 3, 'the race does not move');
    check(p);
    last = p;
    ++changes;
  }
}

// The presentations Alt+Enter steps through, as read back from the canvas
// (a PRESENT_WIDTH x PRESENT_HEIGHT box): each a test of the shot against the
// race's picture outside the road and status rows.
const PRESENT_WIDTH = 900;
const PRESENT_HEIGHT = 500;
// Letterboxed: the picture's proportions at the full height, centred.
const LETTERBOX = [(PRESENT_WIDTH - PRESENT_HEIGHT * WIDTH / HEIGHT) / 2, 0, PRESENT_HEIGHT * WIDTH / HEIGHT, PRESENT_HEIGHT];
const STRETCHED = [0, 0, PRESENT_WIDTH, PRESENT_HEIGHT];
const picturedIn = (shot, race, box) => shot.width === PRESENT_WIDTH && shot.height === PRESENT_HEIGHT &&
  raceMatches(race)(sample(shot, box));
// Smoothing mixes neighbouring colours: a picture of a few palette colours
// shows many more.
const SMOOTH_COLOURS = 64;
const colourCount = (shot, [x0, y0, w, h]) => shot.regionColours(x0, y0, x0 + w, y0 + h).size;
const blackBars = (shot) => shot.regionColours(0, 0, LETTERBOX[0] - 1, PRESENT_HEIGHT).size === 1 &&
  shot.regionColours(0, 0, LETTERBOX[0] - 1, PRESENT_HEIGHT).has('0,0,0') &&
  shot.regionColours(LETTERBOX[0] + LETTERBOX[2] + 1, 0, PRESENT_WIDTH, PRESENT_HEIGHT).size === 1;
const PRESENTATIONS = [
  ['stretched and sharp', (shot, race) => picturedIn(shot, race, STRETCHED) && colourCount(shot, STRETCHED) < SMOOTH_COLOURS],
  ['stretched and smoothed', (shot, race) => colourCount(shot, STRETCHED) >= SMOOTH_COLOURS && !blackBars(shot)],
  ['letterboxed and sharp', (shot, race) => blackBars(shot) && picturedIn(shot, race, LETTERBOX) && colourCount(shot, LETTERBOX) < SMOOTH_COLOURS],
  ['letterboxed and smoothed', (shot) => blackBars(shot) && colourCount(shot, LETTERBOX) >= SMOOTH_COLOURS],
];

test('the race on the canvas is the headless runtime\'s picture for the same date and time', async (t) => {
  const starts = [
    ['winter', WINTER_NOON],
    ['summer day', SUMMER_NOON],
    ['summer night', SUMMER_NIGHT],
  ];
  for (const [name, when] of starts) {
    await t.test(name, () => withGame(when, {}, async (page) => {
      const expected = expectedPicture(when);
      await page.keyboard.press('6');
      if (name === 'summer night') {
        // The stars are placed by the generator reseeded from the tick clock
        // as they are painted, a few milliseconds into the program on a page;
        // a tick apart they stand elsewhere. Everything else is exact, and
        // the sky holds only black and at most 50 white stars.
        const picture = await waitPicture(page, (p) => differences(p, expected, { skipRows: [SKY_ROWS, ROAD_ROWS, STATUS_ROWS] }).length === 0,
          10, 'the summer night never matched the headless picture');
        const sky = picture.regionColours(0, SKY_ROWS[0], WIDTH, SKY_ROWS[1]);
        assert.deepEqual(sky, colourSet(BLACK, WHITE), 'the night sky is not black with white stars');
        let stars = 0;
        for (let y = SKY_ROWS[0]; y < SKY_ROWS[1]; ++y)
          for (let x = 0; x < WIDTH; ++x) stars += picture.pixel(x, y).join(',') === WHITE.join(',') ? 1 : 0;
        assert.ok(stars >= 1 && stars <= 50, `${stars} stars in the night sky`);
        const exact = differences(picture, expected, { skipRows: [ROAD_ROWS, STATUS_ROWS] }).length === 0;
        t.diagnostic(`summer night stars ${exact ? 'exactly' : 'not'} as headless`);
        return;
      }
      const picture = await waitPicture(page, raceMatches(expected), 10, `the ${name} race never matched the headless picture`);
      assert.ok(picture.sharp, 'the picture is not scaled by whole squares of one colour (not sharp)');
      assert.equal(font.readRow(picture, 15, 14), 'Red car: 1 / 3');
      if (name === 'winter') {
        assert.deepEqual(picture.regionColours(1, 1, 311, 30), colourSet(BLUE, WHITE));
        // In a page of another size: the largest whole scale that fits (3),
        // centred, sharp, on black.
        await page.setViewport({ width: 1000, height: 700 });
        const larger = await waitPicture(page, (p) => p.scale === 3 && p.sharp && p.blackAround && raceMatches(expected)(p),
          5, 'the picture is not at a whole scale of 3, sharp and centred on black in a 1000 x 700 page');
        assert.equal(larger.scale, 3);
        await page.setViewport({ width: VIEW_WIDTH, height: VIEW_HEIGHT });
      }
      // The cars move: the road band changes between read-backs.
      await waitPicture(page, (p) => differences(p, picture, { skipRows: [[0, ROAD_ROWS[0]], [ROAD_ROWS[1], 200]] }).length > 0 && roadDrawn(p),
        5, 'the race does not move');
    }));
  }
});

test('keys: "2" into the trees, the menu, "5" again, "6" "5" to the end prompt, a key to the end page', () =>
  withGame(SUMMER_NOON, {}, async (page) => {
    const race = await startRace(page, SUMMER_NOON);
    await key(page, '2');
    const menu = expectedPicture(SUMMER_NOON, '2@0.5');
    let picture = await waitPicture(page, menuMatches(menu), 5, 'the tree crash menu never matched');
    assert.equal(font.readRow(picture, 1, 15), 'You hit a tree!');
    assert.equal(font.readRow(picture, 2, 10), 'Race again');

    await key(page, '5', '6');  // the "6" waits for the new race and stops the car again
    await waitPicture(page, raceMatches(race), 5, '"5" in the menu did not start a new race');

    await key(page, '2');
    await waitPicture(page, menuMatches(menu), 5, 'the second crash did not reach the menu');
    await key(page, '6', '5');
    const ended = expectedPicture(SUMMER_NOON, '2@0.5', '6@1', '5@1.1');
    picture = await waitPicture(page, menuMatches(ended), 5, '"6", "5" did not show the end prompt');
    assert.equal(font.readRow(picture, 25, 25), 'Press any key to continue');
    await heldStill(page, 'the end prompt did not stand still');
    assert.equal(await page.$eval('#ended', (e) => e.hidden), true, 'the game ended before a key answered the prompt');

    await key(page, 'x');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 3000 });
    // The canvas keeps the last picture under the page's note.
    await page.$eval('#ended', (e) => { e.style.visibility = 'hidden'; });
    const last = await grab(page);
    await page.$eval('#ended', (e) => { e.style.visibility = ''; });
    assert.ok(menuMatches(ended)(last), 'the picture did not stay after the end');
    // The game has let go of the keys: they reach the page again.
    assert.equal(await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: '2', cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    }), false, 'the ended game still takes the keys');

    await page.click('#again');
    await page.waitForFunction(() => document.getElementById('start-text').textContent.startsWith('Click') &&
      document.getElementById('ended').hidden, { timeout: 20000 });
  }));

test('keys: Pause, the keypad with NumLock off and on, "5" on Yes paints the same winter band, Alt+Enter, Ctrl+Break', () =>
  withGame(WINTER_NOON, {}, async (page) => {
    const race = await startRace(page, WINTER_NOON);
    // The "6" has been read once the blue car stands still between read-backs.
    const blueX = await blueCarStanding(page);

    // Pause holds the race; the key that ends the pause is not stored: "4"
    // would set the stopped blue car going again.
    await key(page, 'Pause');
    const paused = await heldStill(page, 'the race went on while paused');
    await key(page, '4');
    await waitPicture(page, (p) => !p.data.equals(paused.data), 3, 'the race did not resume after a key');
    await raceGoesOn(page, (p) => assert.equal(blueCarX(p), blueX, 'the key that ended the pause reached the race'));

    // The arrows and the keypad without NumLock give two-character texts the
    // race ignores (its 5 gives nothing): the race goes on, the car stands.
    await key(page, 'ArrowDown', 'ArrowRight');
    await pressKeypad(page, 2, 'ArrowDown', 40);
    await pressKeypad(page, 5, 'Clear', 12);
    await raceGoesOn(page, (p) => {
      assert.ok(raceMatches(race)(p), 'the race stopped after arrow and keypad keys');
      assert.equal(blueCarX(p), blueX, 'an arrow or keypad key without NumLock moved the blue car');
    });

    // The keypad's 2 with NumLock on is "2".
    await pressKeypad(page, 2, '2', 98);
    await waitPicture(page, menuMatches(expectedPicture(WINTER_NOON, '2@0.5')), 5, 'the keypad\'s 2 with NumLock on did not steer into the trees');

    // The cursor stands on Yes: "5" starts the program again, and the band is
    // painted from the generator's start value again.
    await key(page, '5');
    const again = await waitPicture(page, raceMatches(race), 5, '"5" on Yes did not restart the winter race');
    assert.equal(differences(again, race, { skipRows: [[30, 200]] }).length, 0, 'the winter band differs after the restart');

    // Alt+Enter: the browser's full screen for the next four presentations,
    // each read back from the canvas, the page as it was at the fifth. The
    // picture's area is wider than the picture's proportions, so stretched
    // and letterboxed differ, and no whole scale fills it.
    await page.setViewport({ width: PRESENT_WIDTH, height: PRESENT_HEIGHT + BAR_HEIGHT });
    await waitPicture(page, (p) => p.scale === 2 && p.sharp && p.blackAround && raceMatches(race)(p), 5,
      'the race is not at a whole scale of 2 in the wider page');
    const fullScreen = () => page.evaluate(() => document.fullscreenElement !== null);
    const altEnter = async () => {
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
    };
    for (const [name, presented] of PRESENTATIONS) {
      await altEnter();
      await waitFor(fullScreen, FULL_SCREEN_PATIENCE_SECONDS, `Alt+Enter to ${name} did not keep the page full screen`);
      await waitFor(async () => presented(await shoot(page), race), FULL_SCREEN_PATIENCE_SECONDS,
        `the picture is not ${name} after Alt+Enter`, 50);
    }
    await altEnter();
    await waitFor(async () => !(await fullScreen()), FULL_SCREEN_PATIENCE_SECONDS, 'the fifth Alt+Enter did not leave full screen');
    await waitPicture(page, (p) => p.scale === 2 && p.sharp && raceMatches(race)(p) && roadDrawn(p), 3,
      'the race is not back in the page at a whole scale after Alt+Enter');
    await page.setViewport({ width: VIEW_WIDTH, height: VIEW_HEIGHT });

    // Ctrl+Break ends the program at once: the end page.
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 3000 });
  }));

test('sound: the race\'s hum reaches Web Audio at 100 Hz and the crash beep at 784 Hz', () =>
  withGame(SUMMER_NOON, {}, async (page) => {
    await startRace(page, SUMMER_NOON);
    const near = (hertz) => async () => {
      const peak = await audioPeak(page);
      return peak && peak.level > -80 && Math.abs(peak.hertz - hertz) < 6 ? peak : null;
    };
    const hum = await waitFor(near(HUM_HERTZ), 5, 'no 100 Hz hum in Web Audio');
    await listenFor(page, BEEP_HERTZ);
    await key(page, '2');
    const beep = await waitFor(() => heard(page), 10, 'no 784 Hz beep in Web Audio after the crash');
    console.log(`# Web Audio peaks: hum ${hum.hertz.toFixed(1)} Hz at ${hum.level.toFixed(0)} dB, beep ${beep.hertz.toFixed(1)} Hz at ${beep.level.toFixed(0)} dB`);
  }));

// The pace's bounds: a hang or a twofold error, not a figure (bench/web_page.mjs
// measures it). Read from the bench's page: the players' page has no probe.
const PACE_MIN = PASSES_PER_SECOND / 2;
const PACE_MAX = PASSES_PER_SECOND * 2;
const PACE_SECONDS = 3;

// Race passes a second over PACE_SECONDS, as the page counts them.
async function pace(page) {
  const start = await figures(page);
  const began = performance.now();
  await waitFor(() => performance.now() - began >= PACE_SECONDS * 1000, PACE_SECONDS + 1, 'the clock stood still', 100);
  const end = await figures(page);
  return { rate: (end.passes - start.passes) / ((performance.now() - began) / 1000), end };
}

test('pace: the race runs at about 20 passes a second, and key presses give key-to-screen figures', () =>
  withGame(SUMMER_NOON, {}, async (page) => {
    await startRace(page, SUMMER_NOON);
    await key(page, '6', '6', '6');
    const { rate, end } = await pace(page);
    assert.ok(rate >= PACE_MIN && rate <= PACE_MAX, `${rate.toFixed(2)} passes a second`);
    assert.ok(end.key_to_screen_ms.length >= 1, 'the keys pressed in the race gave no key-to-screen figures');
    assert.ok(end.first_race_picture_ms > 0, 'no time for the first race picture');
  }, true));

test('without Web Audio the race runs silent at the same pace', () =>
  withGame(SUMMER_NOON, { noWebAudio: true }, async (page) => {
    await startRace(page, SUMMER_NOON);
    const { rate } = await pace(page);
    assert.ok(rate >= PACE_MIN && rate <= PACE_MAX, `${rate.toFixed(2)} passes a second without Web Audio`);
  }, true));
