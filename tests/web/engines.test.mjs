// The page in the other engines a player meets, from Debian, in Xvfb (run.sh
// starts it): Firefox ESR through puppeteer-core's WebDriver BiDi, and
// WebKitGTK's MiniBrowser through WebKitWebDriver over W3C WebDriver. Each
// loads the site from a plain static host (no headers at all), and plays it
// as the desktop draws it: the race, "6" stops the blue car, the main row's
// "2" key on a French keyboard ("é") steers it into the trees, the menu.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { START_SECONDS, openFirefox, openWebKit } from './engines.mjs';

import {
  LIGHT_BLUE, ROAD_ROWS, SITE, VIEW_WIDTH, expectedPicture, fixClock, grab, menuMatches, raceMatches, startPlainServer,
  waitFor, waitPicture,
} from './harness.mjs';

const SUMMER_NOON = '2026-06-15 12:00:00';
const TREE_MENU = [SUMMER_NOON, '2@0.5'];
// Passes the blue car must stand through after "6" while the others drive on.
const STANDING_PASSES = 4;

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
  fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace(/<script src="page\.js/, '<script src="clock.js"></script>\n$&'));
  site = await startPlainServer(siteDir);
});

after(async () => {
  await site?.stop();
  if (siteDir) fs.rmSync(siteDir, { recursive: true, force: true });
});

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
  test(`${name}: from a plain host the race as the desktop draws it, "6" stops, the French "2" key into the trees, the menu`, async () => {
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

      // The main row's "2" key as a French keyboard sends it ("\u00e9"): an
      // event from the page's own script, the one way every engine's driver
      // gives a key its place.
      await game.run(() => {
        const target = document.activeElement || document.body;
        for (const type of ['keydown', 'keyup'])
          target.dispatchEvent(new KeyboardEvent(type, { key: '\u00e9', code: 'Digit2', bubbles: true, cancelable: true }));
      });
      await waitPicture(game, menuMatches(expectedPicture(...TREE_MENU)), 20, `${name}: the French main row's "2" key did not steer into the trees to the menu`);
      assert.equal(await game.run(() => document.getElementById('trouble').hidden), true, `${name} shows a sentence`);
    } finally {
      await game.close();
    }
  });
}
