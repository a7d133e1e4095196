// The page around the game in headless Chromium: a host that sends no headers
// (a first visit that loads the page once), the kept site against a broken
// host, a new build and a half-finished deploy, a portal's page on another
// origin that holds the game in a frame (full screen refused there), a
// deploy missing an icon, offline play from a new tab, installability, the
// on-screen keypad by touch (taps and two fingers), phones down to 360
// pixels, a gamepad (a fixture in place of navigator.getGamepads), the
// page's buttons, the pause in sight, full screen in step with the browser,
// and the sentence a player reads for each failure.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  Font, PROBE_SITE, SITE, VIEW_HEIGHT, VIEW_WIDTH, audioPeak, expectedPicture, gamePaused, grab, launchBrowser,
  menuMatches, openGame, raceMatches, racesOn, shoot, startPlainServer, startServer, waitFor, waitPicture, waitStartNote,
} from './harness.mjs';

const SUMMER_NOON = '2026-06-15 12:00:00';
const WINTER_NOON = '2026-01-15 12:00:00';
const HUM_HERTZ = 100;
// Seconds a tap may take to show in a browser busy beside other builds; a
// bound for a hang, not a speed.
const TOUCH_PATIENCE_SECONDS = 20;
// The menu after the blue car steered into the trees, and the end prompt
// after No and OK there (the headless runtime's keys at those seconds).
const TREE_MENU = [SUMMER_NOON, '2@0.5'];
const END_PROMPT = [SUMMER_NOON, '2@0.5', '6@1', '5@1.1'];

// A phone held upright and on its side (CSS pixels), touch only.
const PORTRAIT = { width: 400, height: 760, isMobile: true, hasTouch: true, isLandscape: false, deviceScaleFactor: 1 };
const LANDSCAPE = { width: 900, height: 400, isMobile: true, hasTouch: true, isLandscape: true, deviceScaleFactor: 1 };

let server;
let probeServer;
let browser;
const font = new Font();

before(async () => {
  [server, probeServer, browser] = await Promise.all([startServer(), startServer(PROBE_SITE), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await probeServer?.stop();
});

const box = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
});
const centre = async (page, selector) => {
  const b = await box(page, selector);
  return [b.x + b.width / 2, b.y + b.height / 2];
};
const tap = async (page, selector) => page.touchscreen.tap(...await centre(page, selector));
// A stage wider than the picture's whole factor: in the window the picture
// stands sharp at twice its size between black bars, stretched it fills.
const WIDE = { width: VIEW_WIDTH + 60, height: VIEW_HEIGHT };
const inPage = async (page) => {
  const p = await grab(page);
  return p.sharp && p.scale === 2 && p.blackAround;
};

const padKey = (name) => `#pad button[aria-label="${name}"]`;
// The sentence the page shows in place of the game, or null.
const troubleText = (page) => page.evaluate(() => {
  const note = document.getElementById('trouble');
  return note.hidden ? null : document.getElementById('trouble-text').textContent.trim();
});
const nearHum = (page) => async () => {
  const peak = await audioPeak(page);
  return peak && peak.level > -80 && Math.abs(peak.hertz - HUM_HERTZ) < 6 ? peak : null;
};

async function closing(page, body) {
  try {
    await body(page);
  } finally {
    await page.closeContext();
  }
}

// ---- Any host, offline, installable -------------------------------------------------

// Counts the pages the browser loads into `page` (page.documents).
const countDocuments = (page) => {
  page.documents = 0;
  page.on('request', (r) => { if (r.isNavigationRequest() && r.frame() === page.mainFrame()) page.documents += 1; });
};

test('a host without headers: the first visit loads the page once, the race as the desktop draws it, installable, then offline in a new tab', async () => {
  const plain = await startPlainServer();
  // The browser's own profile: Chromium installs nothing from an incognito one.
  const context = browser.defaultBrowserContext();
  try {
    const page = await openGame(browser, plain.url, SUMMER_NOON, { context, start: null, prepare: countDocuments });
    const arrival = await page.evaluate(() => performance.getEntriesByType('navigation')[0].type);
    assert.equal(arrival, 'navigate', 'the first visit was not a plain navigation');
    await page.mouse.click(320, 200);
    await page.keyboard.press('6');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race from a plain host is not the desktop\'s picture');
    assert.equal(page.documents, 1, 'the first visit loaded the page more than once');

    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'Chromium does not find the page installable');
    const { errors } = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, [], 'the manifest has errors');
    // Every file of the site is kept once the worker has been installed.
    await waitFor(() => page.evaluate(async () => {
      const names = (await caches.keys()).filter((n) => n.startsWith('racer:/:'));
      if (names.length !== 1) return false;
      const kept = (await (await caches.open(names[0])).keys()).map((r) => new URL(r.url).pathname);
      return ['/', '/racer.wasm', '/racer.js', '/page.js', '/controls.js'].every((f) => kept.includes(f));
    }), 10, 'the service worker did not keep the site\'s files');
    await session.detach();
    await page.close();

    // The host is gone and the tab offline: the kept files start the race.
    await plain.stop();
    const offline = await openGame(browser, plain.url, SUMMER_NOON, {
      context, start: 'click', prepare: (p) => p.setOfflineMode(true),
    });
    await offline.keyboard.press('6');
    await waitPicture(offline, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start offline');
    assert.deepEqual(offline.errors, [], 'the offline page raised script errors');
    await offline.close();
  } finally {
    await plain.stop();
  }
});

// A static host of `dir` in this process, as a player's host serves it: it
// counts the whole files it sends for each path (`sent`), answers "not
// modified" where the browser already has the file, and answers a path set
// in `broken` with that status instead (0 holds the request unanswered).
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
function startCountingServer(dir) {
  const sent = new Map();
  const broken = new Map();
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    if (broken.has(pathname)) {
      if (broken.get(pathname) === 0) return;
      response.writeHead(broken.get(pathname), { 'content-type': 'text/plain' });
      response.end('the host is broken');
      return;
    }
    const file = path.join(dir, pathname.endsWith('/') ? `${pathname}index.html` : pathname);
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        response.writeHead(404, { 'content-type': 'text/plain' });
        response.end('not here');
        return;
      }
      const tag = `"${stat.mtimeMs}-${stat.size}"`;
      if (request.headers['if-none-match'] === tag) {
        response.writeHead(304);
        response.end();
        return;
      }
      sent.set(pathname, (sent.get(pathname) || 0) + 1);
      response.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'etag': tag });
      fs.createReadStream(file).pipe(response);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    sent,
    broken,
    stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}

// The files the page's worker keeps, as its build lists them, and those kept now.
const listedFiles = (site) => {
  const listed = /const FILES = \[([^\]]*)\]/.exec(fs.readFileSync(path.join(site, 'sw.js'), 'utf8'))[1];
  return [...listed.matchAll(/'([^']*)'/g)].map(([, file]) => file);
};
const keptFiles = (page) => page.evaluate(async () => {
  const names = (await caches.keys()).filter((n) => n.startsWith('racer:/:'));
  if (names.length !== 1) return { names, files: [] };
  const cache = await caches.open(names[0]);
  return { names, files: (await cache.keys()).map((r) => { const u = new URL(r.url); return u.pathname.slice(1) + u.search; }) };
});
const keptWhole = (page, site) => async () => {
  const { names, files } = await keptFiles(page);
  const listed = listedFiles(site).map((f) => (f === './' ? '' : f));
  return names.length === 1 && listed.every((f) => files.includes(f)) && files.length === listed.length ? names[0] : null;
};

test('the kept site: the first visit downloads each file once, then the game plays whatever the host answers for racer.wasm or the page', async () => {
  const host = await startCountingServer(SITE);
  const context = await browser.createBrowserContext();
  try {
    const first = await openGame(browser, host.url, SUMMER_NOON, { context });
    await first.keyboard.press('6');
    await waitPicture(first, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start on the first visit');
    await waitFor(keptWhole(first, SITE), 20, 'the worker did not keep the whole site');
    const twice = [...host.sent].filter(([, count]) => count > 1);
    assert.deepEqual(twice, [], 'the first visit downloaded files more than once');
    await first.close();

    // [path, the host's answer]: a broken or half-finished deploy, a host
    // that holds the page longer than the worker's patience.
    const cases = [['/racer.wasm', 503], ['/racer.wasm', 404], ['/', 503], ['/', 404], ['/', 0], ['/page.js', 500]];
    for (const [file, status] of cases) {
      host.broken.clear();
      host.broken.set(file, status);
      const page = await openGame(browser, host.url, SUMMER_NOON, { context });
      await page.keyboard.press('6');
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 20, `the kept game did not play with ${file} answered ${status}`);
      assert.equal(await troubleText(page), null, `a sentence with ${file} answered ${status}`);
      assert.equal(await keptWhole(page, SITE)() !== null, true, `${file} answered ${status} changed the kept files`);
      await page.close();
    }

    // Another page of the same origin is not the game's, online or off.
    const other = await context.newPage();
    await other.setOfflineMode(true);
    const answered = await other.goto(`${host.url}another/page.html`).then((r) => r !== null && r.ok(), () => false);
    assert.equal(answered, false, 'offline, the worker answered another page of the origin');
    await other.close();
  } finally {
    await context.close();
    await host.stop();
  }
});

// The next build of the site copied to `site`, in place of the one there:
// every build name the site holds is another, and its page script marks the
// page it runs in.
function writeNextBuild(site) {
  const worker = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  const names = [/const BUILD = '([^']+)'/, /'page\.js\?([^']+)'/, /'racer\.wasm\?([^']+)'/].map((r) => r.exec(worker)[1]);
  for (const file of ['sw.js', 'index.html', 'page.js']) {
    let text = fs.readFileSync(path.join(site, file), 'utf8');
    for (const name of names) text = text.replaceAll(name, `${name}next`);
    fs.writeFileSync(path.join(site, file), text);
  }
  fs.appendFileSync(path.join(site, 'page.js'), '\nwindow.racerNextBuild = true;\n');
  return `racer:/:${names[0]}next`;
}

// How long a worker may take to keep a whole build: it fetches every file
// of the site, which on a runner busy with other builds can take long.
const KEEP_PATIENCE_SECONDS = 60;

// A copy of the site on its own host, kept by a browser context's worker.
async function keptSite(body) {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-site-'));
  fs.cpSync(SITE, site, { recursive: true });
  const host = await startCountingServer(site);
  const context = await browser.createBrowserContext();
  try {
    await body(site, host, context);
  } finally {
    await context.close();
    await host.stop();
    fs.rmSync(site, { recursive: true, force: true });
  }
}

// A player's tab plays on while the site is rebuilt; the next start is still
// the kept build, while the worker keeps the new one whole before it
// replaces the old; the tabs say the new build plays from the next start,
// and it does.
test('a new build: kept whole, taken at the next start, never mixed with the old, and the open page says it is ready', () => keptSite(async (site, host, context) => {
  const old = await openGame(browser, host.url, SUMMER_NOON, { context });
  const oldName = await waitFor(keptWhole(old, site), KEEP_PATIENCE_SECONDS, 'the first visit did not keep the whole site');
  assert.equal(await old.$eval('#update', (e) => e.hidden), true, 'the first visit says a new version is ready');

  const nextName = writeNextBuild(site);
  const next = await openGame(browser, host.url, SUMMER_NOON, { context });
  await next.keyboard.press('6');
  await waitPicture(next, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the start after the rebuild did not play');
  assert.equal(await next.evaluate(() => window.racerNextBuild), undefined, 'a start mixed the new build into the kept one');
  // Both tabs played on with the kept build and say the next start brings the new one.
  for (const tab of [old, next]) {
    await waitFor(() => tab.$eval('#update', (e) => !e.hidden), KEEP_PATIENCE_SECONDS, 'an open tab did not say a new version is ready');
    assert.equal(await tab.evaluate(() => window.racerNextBuild), undefined, 'an open tab took the new build\'s script');
  }
  await old.close();
  await next.close();

  const newer = await openGame(browser, host.url, SUMMER_NOON, { context });
  await newer.keyboard.press('6');
  await waitPicture(newer, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the new build did not play at the next start');
  assert.equal(await newer.evaluate(() => window.racerNextBuild === true), true, 'the next start did not run the new build');
  const kept = await waitFor(async () => {
    const name = await keptWhole(newer, site)();
    return name !== oldName && name;
  }, KEEP_PATIENCE_SECONDS, 'the new build was not kept whole in place of the old');
  assert.equal(kept, nextName);
  await newer.close();

  // Offline, the next start is the new build, whole.
  await host.stop();
  const offline = await openGame(browser, host.url, SUMMER_NOON, { context, prepare: (p) => p.setOfflineMode(true) });
  await offline.keyboard.press('6');
  await waitPicture(offline, raceMatches(expectedPicture(SUMMER_NOON)), 20, 'the kept new build did not play offline');
  assert.equal(await offline.evaluate(() => window.racerNextBuild === true), true, 'offline, the page is not the new build');
  await offline.close();
}));

// A half-finished deploy: the host already serves the new build's page while
// one of its build-named files still fails. The kept build plays, whole, and
// the new one, which cannot be kept, is not announced.
test('a half-finished deploy: the kept build plays while the new page\'s files fail', () => keptSite(async (site, host, context) => {
  const first = await openGame(browser, host.url, SUMMER_NOON, { context });
  const oldName = await waitFor(keptWhole(first, site), KEEP_PATIENCE_SECONDS, 'the first visit did not keep the whole site');
  await first.close();
  writeNextBuild(site);
  for (const [file, status] of [['/racer.wasm', 404], ['/page.js', 404], ['/racer.js', 503]]) {
    host.broken.clear();
    host.broken.set(file, status);
    const page = await openGame(browser, host.url, SUMMER_NOON, { context });
    await page.keyboard.press('6');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 20, `the kept game did not play with the new page and ${file} answered ${status}`);
    assert.equal(await troubleText(page), null, `a sentence with the new page and ${file} answered ${status}`);
    assert.equal(await page.evaluate(() => window.racerNextBuild), undefined, `the new build's script ran with ${file} answered ${status}`);
    // The new build's worker tries to keep it and fails; the old one stays, whole.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(() => {}));
    await waitFor(() => page.evaluate(() => navigator.serviceWorker.getRegistration()
      .then((r) => !r.installing && !r.waiting)), 20, `the new build's worker did not finish with ${file} answered ${status}`);
    // The page registers its worker after the module's start, so the new
    // build's attempt may still hold a cache of its own for a moment.
    await waitFor(async () => (await keptWhole(page, SITE)()) === oldName, 20, `the kept build changed with ${file} answered ${status}`);
    assert.equal(await page.$eval('#update', (e) => e.hidden), true, `a new version announced with ${file} answered ${status}`);
    await page.close();
  }
}));

// A portal: its own page on another origin (localhost against the site's
// 127.0.0.1) holds the site in a frame, with neither sending any header.
test('a portal\'s page on another origin holds the game in a frame: clicks and keys in the frame play to the menu', async () => {
  const site = await startPlainServer();
  const portalDir = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-portal-'));
  fs.writeFileSync(path.join(portalDir, 'index.html'), `<!doctype html><title>Portal</title>
<style>body { margin: 0 } iframe { border: 0; display: block; width: ${WIDE.width}px; height: ${WIDE.height}px }</style>
<iframe src="${site.url}" allow="autoplay; gamepad"></iframe>`);
  const portal = await startPlainServer(portalDir);
  try {
    const page = await openGame(browser, portal.url.replace('127.0.0.1', 'localhost'), SUMMER_NOON, { waitStart: false });
    await closing(page, async () => {
      const frameHandle = await page.waitForSelector('iframe');
      page.gameFrame = await frameHandle.contentFrame();
      assert.notEqual(new URL(page.gameFrame.url()).origin, new URL(page.url()).origin, 'the frame is not on another origin');
      await page.gameFrame.waitForFunction(() => document.getElementById('start-text').textContent.startsWith('Click'),
        { timeout: 20000 });
      // The click starts the game and gives the frame the keys.
      await page.mouse.click(VIEW_WIDTH / 2, 100);
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race in the portal\'s frame is not the desktop\'s picture');
      await page.keyboard.press('2');
      await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 10, '"2" in the frame did not steer into the trees');
      assert.equal(await page.gameFrame.evaluate(() => document.getElementById('trouble').hidden), true,
        'the frame shows a sentence in place of the game');
      // The frame may not go full screen (no allow="fullscreen"): no button
      // offers it, and Alt+Enter leaves the picture in the page. "6" after it
      // moves the menu's cursor: once that shows, Alt+Enter has been taken.
      assert.deepEqual(await page.gameFrame.evaluate(() => [document.fullscreenEnabled, document.getElementById('full-screen').hidden]),
        [false, true], 'Full screen is offered where the document may not have it');
      assert.equal(await inPage(page), true, 'the menu is not in the frame at a whole factor');
      const menu = await grab(page);
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
      await page.keyboard.press('6');
      await waitPicture(page, (p) => !p.data.equals(menu.data), 5, '"6" after Alt+Enter did not move the menu\'s cursor');
      assert.equal(await inPage(page), true, 'Alt+Enter stretched the picture where full screen is refused');
      assert.deepEqual(page.errors, [], 'the portal raised script errors');
    });
  } finally {
    await portal.stop();
    await site.stop();
    fs.rmSync(portalDir, { recursive: true, force: true });
  }
});

// A deploy that left one file out: the service worker cannot keep the site
// (its install fails), and the game plays from the network all the same.
test('a site missing one of its icons still plays', async () => {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'racer-site-'));
  fs.cpSync(SITE, site, { recursive: true });
  fs.rmSync(path.join(site, 'icons', 'racer-512.png'));
  const plain = await startPlainServer(site);
  try {
    const page = await openGame(browser, plain.url, SUMMER_NOON, { start: 'key' });
    await closing(page, async () => {
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start without an icon');
    });
  } finally {
    await plain.stop();
    fs.rmSync(site, { recursive: true, force: true });
  }
});

// A player who blocks cookies and site data: every storage call throws or is
// refused (the service worker's too), and the game plays all the same.
test('storage blocked: every storage call refused, the race as the desktop draws it, "2" into the trees', async () => {
  const blocked = await launchBrowser([], { profile: { default_content_setting_values: { cookies: 2 } } });
  try {
    const page = await openGame(blocked, server.url, SUMMER_NOON, { start: 'key' });
    await closing(page, async () => {
      const refused = await page.evaluate(async () => {
        const refusals = [];
        try { localStorage.getItem('racer'); } catch (error) { refusals.push('localStorage'); }
        try { await navigator.serviceWorker.register('sw.js'); } catch (error) { refusals.push('serviceWorker'); }
        return refusals;
      });
      assert.deepEqual(refused, ['localStorage', 'serviceWorker'], 'the browser did not refuse the page its storage');
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start with storage blocked');
      await page.keyboard.press('2');
      await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 10, '"2" did not steer into the trees with storage blocked');
      assert.equal(await troubleText(page), null, 'a sentence in place of the game with storage blocked');
      assert.deepEqual(page.errors, [], 'the page raised script errors with storage blocked');
    });
  } finally {
    await blocked.close();
  }
});

// ---- Touch ------------------------------------------------------------------------

test('touch: the keypad beside the picture, taps through the race, the menu, a new race and the end', () =>
  openGame(browser, server.url, SUMMER_NOON, { viewport: PORTRAIT, start: null }).then((page) => closing(page, async () => {
    // A coarse pointer shows the keypad at once, below the picture.
    const names = await page.$$eval('#pad button', (b) => b.map((e) => e.getAttribute('aria-label')));
    assert.deepEqual(names.sort(), ['Down', 'Left', 'OK', 'Right', 'Up']);
    const canvas = await box(page, '#canvas');
    const pad = await box(page, '#pad');
    assert.ok(pad.y >= canvas.bottom, 'the keypad is not below the picture in portrait');
    // Laid out as the keypad: Up over OK over Down, Left and Right beside OK.
    const [up, ok, down, left, right] = await Promise.all(['Up', 'OK', 'Down', 'Left', 'Right'].map((n) => centre(page, padKey(n))));
    assert.ok(up[1] < ok[1] && ok[1] < down[1] && up[0] === ok[0] && ok[0] === down[0], 'Up, OK and Down are not a column');
    assert.ok(left[0] < ok[0] && ok[0] < right[0] && left[1] === ok[1] && ok[1] === right[1], 'Left, OK and Right are not a row');
    // Nothing under the fingers scrolls, zooms, selects or opens a menu.
    const guarded = await page.$eval(padKey('OK'), (e) => {
      const style = getComputedStyle(e);
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      e.dispatchEvent(menu);
      return [style.touchAction, style.userSelect, menu.defaultPrevented];
    });
    assert.deepEqual(guarded, ['none', 'none', true]);

    // The start tap starts the game with its sound running.
    await page.touchscreen.tap(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
    await waitFor(nearHum(page), 10, 'no hum after the start tap');
    await tap(page, padKey('Right'));
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not come on screen');
    await tap(page, padKey('Down'));
    await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 5, 'Down did not steer into the trees');
    await tap(page, padKey('OK'));
    await tap(page, padKey('Right'));  // waits for the new race and stops its car
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 5, 'OK on "Race again" did not start a new race');
    await tap(page, padKey('Down'));
    await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 5, 'the second Down did not reach the menu');
    await tap(page, padKey('Right'));
    await tap(page, padKey('OK'));
    const prompt = await waitPicture(page, menuMatches(expectedPicture(...END_PROMPT)), 5, 'Right, OK did not show the end prompt');
    assert.equal(font.readRow(prompt, 25, 25), 'Press any key to continue');
    await tap(page, padKey('OK'));
    await page.waitForSelector('#ended:not([hidden])', { timeout: 5000 });

    // On its side the keypad stands beside the picture.
    await page.setViewport(LANDSCAPE);
    const wide = await box(page, '#canvas');
    const side = await box(page, '#pad');
    assert.ok(side.x >= wide.right, 'the keypad is not beside the picture in landscape');
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  })));

// A phone 1080 device pixels wide (2.75 to a CSS pixel): the picture is 3
// device pixels to one (960 device pixels, 349 CSS pixels), not 320 CSS
// pixels; every button of the page is a finger's target.
const PHONE = { width: 393, height: 851, isMobile: true, hasTouch: true, isLandscape: false, deviceScaleFactor: 2.75 };
const TOUCH_TARGET = 44;
const SKY_DEVICE_ROWS_DOWN = 20;

test('a phone: the picture at the largest whole factor of device pixels, every button 44 by 44 or more', () =>
  openGame(browser, server.url, SUMMER_NOON, { viewport: PHONE, start: null }).then((page) => closing(page, async () => {
    await tap(page, '#canvas');
    await waitFor(() => page.evaluate(() => !document.getElementById('pad').hidden), 5, 'no keypad on the phone');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start on the phone');
    // The noon sky is lit across the picture's width: 3 x 320 device pixels
    // (at 320 CSS pixels it would be 880), give or take the one edge column
    // the browser's compositing may blend at a fractional pixel ratio.
    const shot = await shoot(page);
    let top = 0;
    while (top < shot.height && shot.regionColours(0, top, shot.width, top + 1).size === 1) ++top;
    const skyRow = top + SKY_DEVICE_ROWS_DOWN;
    let lit = 0;
    for (let x = 0; x < shot.width; ++x) if (shot.pixel(x, skyRow).some((c) => c > 0)) ++lit;
    assert.ok(Math.abs(lit - 3 * 320) <= 1, `the picture is ${lit} device pixels wide, not 3 to one`);
    const small = await page.$$eval('button', (buttons, least) => buttons.filter((b) => !b.closest('[hidden]'))
      .map((b) => [b.id || b.getAttribute('aria-label'), b.getBoundingClientRect()])
      .filter(([, r]) => r.width < least || r.height < least).map(([name]) => name), TOUCH_TARGET);
    assert.deepEqual(small, [], 'buttons smaller than a finger\'s target');
  })));

// The narrowest phone a player is likely to have, with a notch's strips at
// the top and bottom (the safe-area insets the page keeps clear).
const NARROW = { width: 360, height: 740, isMobile: true, hasTouch: true, isLandscape: false, deviceScaleFactor: 1 };
const NOTCH_STRIP = 30;

// The ids (or tags) of the shown elements of `selector` that do not fit the
// page's width or cut their own text.
const cutOff = (page, selector) => page.$$eval(selector, (elements) => elements
  .filter((e) => !e.closest('[hidden]') && e.offsetWidth > 0)
  .filter((e) => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth || e.scrollWidth > e.clientWidth; })
  .map((e) => e.id || e.tagName));

test('a 360-pixel phone: no double tap zooms, every sign whole, the sound sign only where sound is wanted, the keypad away while a keyboard is used', () =>
  openGame(browser, server.url, SUMMER_NOON, {
    viewport: NARROW, start: null,
    prepare: async (page) => {
      const session = await page.createCDPSession();
      await session.send('Emulation.setSafeAreaInsetsOverride', { insets: { top: NOTCH_STRIP, bottom: NOTCH_STRIP, left: 0, right: 0 } });
    },
  }).then((page) => closing(page, async () => {
    await tap(page, '#canvas');
    const padShown = () => page.evaluate(() => !document.getElementById('pad').hidden);
    await waitFor(padShown, 5, 'no keypad on the phone');
    await waitFor(nearHum(page), 10, 'no hum on the phone');

    // Every point of the page, the notch's strips too, is under an element
    // (or an ancestor) that keeps a double tap from zooming.
    const zooming = await page.evaluate(() => {
      const found = [];
      for (let y = 1; y < innerHeight; y += 10)
        for (let x = 1; x < innerWidth; x += 20) {
          let keeps = false;
          for (let e = document.elementFromPoint(x, y); e && !keeps; e = e.parentElement)
            keeps = getComputedStyle(e).touchAction !== 'auto';
          if (!keeps) found.push(`${x},${y}`);
        }
      return found;
    });
    assert.deepEqual(zooming, [], 'a double tap zooms at these points');

    // The sound held back: its sign, whole; none while muted.
    await page.evaluate(() => window.racerAnalysers[0].context.suspend());
    await page.waitForSelector('#silent:not([hidden])', { timeout: 5000 });
    await page.evaluate(() => { document.getElementById('update').hidden = false; });
    assert.deepEqual(await cutOff(page, '.sign, .note, #bar button'), [], 'signs cut off on a 360-pixel screen');
    // Mute: the held-back sound is no news (the tap on Mute is a gesture
    // that may let it play, so the context is held back again after it,
    // until it stays so: on a busy machine the tap's click may come later).
    await tap(page, '#mute');
    await waitFor(() => page.evaluate(async () => {
      const context = window.racerAnalysers[0].context;
      await context.suspend();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return context.state === 'suspended';
    }), 5, 'the sound was not held back');
    // Two of the page's frames after it was held back: the sign's would have come.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.evaluate(() => document.getElementById('silent').hidden), true, 'the sound sign shows while muted');
    await tap(page, '#pause');
    await waitFor(async () => (await pauseShown(page)) === 'true:true', 5, 'no "Paused" sign on the phone');
    assert.deepEqual(await cutOff(page, '.sign, .note, .note p'), [], 'the "Paused" sign cut off on a 360-pixel screen');

    // A keyboard: the keypad goes, and the picture takes its room; a touch brings it back.
    const before = await box(page, '#canvas');
    await page.keyboard.press('6');
    await waitFor(async () => !(await padShown()), 5, 'the keypad stayed while a keyboard was used');
    await waitFor(async () => (await box(page, '#canvas')).height > before.height, 5, 'the picture did not take the keypad\'s room');
    await tap(page, '#canvas');
    await waitFor(padShown, 5, 'a touch did not bring the keypad back');
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  })));

test('touch on the probe: a tap is one key, two fingers on two keys are two, a held key repeats until it is let go', () =>
  openGame(browser, probeServer.url, WINTER_NOON, { viewport: PORTRAIT, start: null }).then((page) => closing(page, async () => {
    // The start tap on a key of the pad is not that key.
    await tap(page, padKey('Down'));
    const probe = (p) => [font.readRow(p, 3, 20).trimEnd(), font.readRow(p, 4, 20).trimEnd()].join('|');
    const waitProbe = (want, message) => waitPicture(page, (p) => probe(p) === want, TOUCH_PATIENCE_SECONDS,
      `${message}: wanted ${want}`);
    await waitPicture(page, (p) => font.readRow(p, 1, 5) === 'probe', 10, 'the probe did not start');
    await tap(page, padKey('Up'));
    await waitProbe('keys 1|last 56', 'a tap on Up (or the start tap on Down reached the game)');

    const session = await page.createCDPSession();
    const [up, down, left] = await Promise.all(['Up', 'Down', 'Left'].map((n) => centre(page, padKey(n))));
    const point = ([x, y], id) => ({ x, y, id });
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(up, 1)] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(up, 1), point(down, 2)] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitProbe('keys 3|last 50', 'two fingers on Up and Down');

    // A held finger: the key comes again and again until it lifts, whatever
    // another finger does meanwhile (a tap on Up, lifted first).
    const keysOf = (p) => Number(/\d+/.exec(probe(p))[0]);
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(left, 3)] });
    let held = await waitPicture(page, (p) => /^keys \d+\|last 52$/.test(probe(p)) && keysOf(p) >= 6, 5, 'a held Left did not repeat');
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(left, 3), point(up, 4)] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [point(left, 3)] });
    const afterUp = keysOf(held) + 2;
    held = await waitPicture(page, (p) => /^keys \d+\|last 52$/.test(probe(p)) && keysOf(p) > afterUp, 5,
      'Left stopped repeating when another finger tapped Up');
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    const count = () => grab(page).then((p) => Number(/\d+/.exec(probe(p))[0]));
    let last = await count();
    // Once lifted the count stands: two read-backs in a row agree, and stay so.
    await waitFor(async () => { const c = await count(); const same = c === last; last = c; return same; }, 5, 'the key kept repeating', 100);
    for (let i = 0; i < 5; ++i) assert.equal(await count(), last, 'the key repeated after the finger lifted');
    assert.ok(last >= keysOf(held));
    await session.detach();
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  })));

// ---- Gamepad ----------------------------------------------------------------------

// Runs in the page before its scripts: navigator.getGamepads answers with
// the standard-mapping pad in window.racerGamepad (null when unplugged).
function gamepadFixture() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  window.racerGamepad = { id: 'fixture', index: 0, connected: true, mapping: 'standard', timestamp: 0, buttons, axes: [0, 0, 0, 0] };
  navigator.getGamepads = () => [window.racerGamepad];
}

// Sets a button (a number) or the left stick ('x' or 'y' to a value), and waits
// two animation frames so the page's poll has seen it.
async function gamepad(page, control, value) {
  await page.evaluate((c, v) => {
    const pad = window.racerGamepad;
    if (c === 'x' || c === 'y') pad.axes[c === 'x' ? 0 : 1] = v;
    else Object.assign(pad.buttons[c], { pressed: !!v, value: v ? 1 : 0 });
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, control, value);
}
const pressPad = async (page, control, value = 1) => {
  await gamepad(page, control, value);
  await gamepad(page, control, 0);
};

// A key stored at the end of a pause would show within this many passes:
// "2" crashes at the next pass and the menu follows the beep.
const RACE_PASSES_AFTER_PAUSE = 15;

const GAMEPAD_OK = 0, GAMEPAD_START = 9, GAMEPAD_DOWN = 13, GAMEPAD_LEFT = 14, GAMEPAD_RIGHT = 15;

test('gamepad: starts the game, stick and d-pad steer, Start pauses, unplugged the keyboard plays on, then the end', () =>
  openGame(browser, server.url, SUMMER_NOON, { start: null, prepare: (p) => p.evaluateOnNewDocument(gamepadFixture) })
    .then((page) => closing(page, async () => {
      await pressPad(page, GAMEPAD_OK);
      await pressPad(page, 'x', 1);  // the stick to the right: "6"
      const race = await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the gamepad did not start the race');
      assert.ok(race);
      // Start pauses; the press that ends the pause is not stored: a stored
      // "2" (the d-pad's Down) would steer into the trees.
      await pressPad(page, GAMEPAD_START);
      await waitFor(() => gamePaused(page), 5, 'Start did not pause the game');
      await pressPad(page, GAMEPAD_DOWN);
      await waitFor(async () => !(await gamePaused(page)), 5, 'a press did not end the pause');
      await racesOn(page, expectedPicture(SUMMER_NOON), RACE_PASSES_AFTER_PAUSE, 20, 'the press that ended the pause was stored');
      // Unplugged: the keyboard plays on.
      await page.evaluate(() => { window.racerGamepad = null; });
      await page.keyboard.press('2');
      await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 5, 'the keyboard did not play after the gamepad went');
      // Plugged in again: OK on "Race again", the d-pad into the trees, No, OK.
      await page.evaluate(gamepadFixture);
      await pressPad(page, GAMEPAD_OK);
      await pressPad(page, GAMEPAD_RIGHT);
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 5, 'OK did not start a new race');
      await pressPad(page, GAMEPAD_DOWN);
      await waitPicture(page, menuMatches(expectedPicture(...TREE_MENU)), 5, 'the d-pad did not steer into the trees');
      await pressPad(page, GAMEPAD_RIGHT);
      await pressPad(page, GAMEPAD_OK);
      await waitPicture(page, menuMatches(expectedPicture(...END_PROMPT)), 5, 'Right, OK did not show the end prompt');
      await pressPad(page, GAMEPAD_OK);
      await page.waitForSelector('#ended:not([hidden])', { timeout: 5000 });
      assert.deepEqual(page.errors, [], 'the page raised script errors');
    })));

// Whether the "Paused" sign shows, with how to go on, and whether the Pause
// button is pressed: "sign:button".
const pauseShown = (page) => page.evaluate(() => {
  const note = document.getElementById('paused');
  const shown = !note.hidden && note.offsetWidth > 0 && /^Paused\s*Press a key or tap the picture to go on$/.test(note.textContent.trim());
  return `${shown}:${document.getElementById('pause').getAttribute('aria-pressed')}`;
});

// ---- Buttons, hidden page, sound held back ----------------------------------------------

test('buttons and the hidden page: Mute silences, Pause and a hidden page hold the race until a tap or key, Full screen hides the legend', () =>
  openGame(browser, server.url, SUMMER_NOON).then((page) => closing(page, async () => {
    await page.keyboard.press('6');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start');
    await waitFor(nearHum(page), 5, 'no hum before Mute');
    const names = await page.$$eval('#bar button', (b) => b.map((e) => e.textContent));
    assert.deepEqual(names, ['Full screen', 'Mute', 'Pause']);

    await page.click('#mute');
    await waitFor(async () => !(await nearHum(page)()), 5, 'Mute did not silence the hum');
    await page.click('#mute');
    await waitFor(nearHum(page), 5, 'the hum did not come back after Mute again');

    // Pause: the game says it is paused and its picture stands; a tap on the
    // picture resumes.
    await page.click('#pause');
    await waitFor(() => gamePaused(page), 5, 'Pause did not pause the game');
    await waitFor(async () => (await pauseShown(page)) === 'true:true', 5, 'no "Paused" sign, or the Pause button not pressed, after Pause');
    const still = await grab(page);
    for (let i = 0; i < 5; ++i) assert.ok((await grab(page)).data.equals(still.data), 'the race went on after Pause');
    await page.mouse.click(320, 200);
    await waitFor(async () => !(await gamePaused(page)), 5, 'a click did not end the Pause button\'s pause');
    await waitFor(async () => (await pauseShown(page)) === 'false:false', 5, 'the "Paused" sign stayed after the pause');
    await waitPicture(page, (p) => !p.data.equals(still.data), 3, 'the race did not go on after the Pause button\'s pause');

    // A hidden page (its window minimised) pauses; shown again it stays
    // paused until a key, which is not stored: "2" would steer into the trees.
    const session = await page.createCDPSession();
    const { windowId } = await session.send('Browser.getWindowForTarget');
    const visibility = (state) => waitFor(() => page.evaluate((s) => document.visibilityState === s, state), 5, `the page is not ${state}`);
    await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
    await visibility('hidden');
    await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
    await visibility('visible');
    await waitFor(() => gamePaused(page), 5, 'hiding the page did not pause the game');
    await waitFor(async () => (await pauseShown(page)) === 'true:true', 5, 'no "Paused" sign after the page was hidden');
    await page.keyboard.press('2');
    await waitFor(async () => !(await gamePaused(page)), 5, 'a key did not end the pause of the hidden page');
    await racesOn(page, expectedPicture(SUMMER_NOON), RACE_PASSES_AFTER_PAUSE, 20, 'the key that ended the pause reached the game');
    // The Pause key: the sign until the next key.
    await page.keyboard.press('Pause');
    await waitFor(async () => (await pauseShown(page)) === 'true:true', 5, 'no "Paused" sign after the Pause key');
    await page.keyboard.press('6');
    await waitFor(async () => (await pauseShown(page)) === 'false:false', 5, 'the "Paused" sign stayed after a key');
    await session.detach();

    assert.equal(await page.$eval('#legend', (e) => getComputedStyle(e).display !== 'none'), true, 'no legend in the page');
    await page.click('#full-screen');
    await waitFor(() => page.evaluate(() => document.fullscreenElement !== null), 3, 'Full screen did not take the page full screen');
    assert.equal(await page.$eval('#legend', (e) => getComputedStyle(e).display), 'none', 'the legend shows in full screen');
    await page.click('#full-screen');
    await waitFor(() => page.evaluate(() => document.fullscreenElement === null), 3, 'Full screen again did not leave it');
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  })));

test('full screen in step with the browser: the button before the start, the button and Alt+Enter after it, Escape', () =>
  openGame(browser, server.url, SUMMER_NOON, { start: null, viewport: WIDE }).then((page) => closing(page, async () => {
    const state = () => page.evaluate(() => `${document.fullscreenElement !== null}:${document.getElementById('full-screen').getAttribute('aria-pressed')}`);
    await page.click('#full-screen');
    await waitFor(async () => (await state()) === 'true:true', 5, 'the button before the start did not go full screen');
    await page.keyboard.press('6');  // the start
    await page.waitForSelector('#start', { hidden: true, timeout: 10000 });
    await waitFor(async () => !(await inPage(page)), 5, 'the game started full screen is not stretched');
    // The button leaves, however the page came to be full screen.
    await page.click('#full-screen');
    await waitFor(async () => (await state()) === 'false:false', 5, 'the button after the start did not leave full screen');
    await waitFor(() => inPage(page), 5, 'the picture is not back in the page at a whole factor');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await waitFor(async () => (await state()) === 'true:true', 5, 'Alt+Enter did not go full screen, or the button does not show it');
    // Escape, the browser's own way out (as the browser leaves).
    await page.evaluate(() => document.exitFullscreen());
    await waitFor(async () => (await state()) === 'false:false', 5, 'the button still shows full screen after Escape');
    await waitFor(() => inPage(page), 5, 'the picture is not back in the page after Escape');
    assert.deepEqual(page.errors, [], 'the page raised script errors');
  })));

test('sound held back by the browser: a small sign, and the next key brings the hum back', () =>
  openGame(browser, server.url, SUMMER_NOON).then((page) => closing(page, async () => {
    await page.keyboard.press('6');
    await waitFor(nearHum(page), 10, 'no hum in the race');
    // Held back as every engine does ('suspended'), then as some phones' do
    // ('interrupted', by a call: no engine here makes that state, so the
    // context is really suspended and says 'interrupted' until resumed).
    for (const held of ['suspended', 'interrupted']) {
      await page.evaluate(async (state) => {
        const context = window.racerAnalysers[0].context;
        await context.suspend();
        if (state === 'suspended') return;
        const resume = context.resume;
        Object.defineProperty(context, 'state', { configurable: true, get: () => 'interrupted' });
        context.resume = function () {
          delete context.state;
          delete context.resume;
          return resume.call(context);
        };
      }, held);
      await page.waitForSelector('#silent:not([hidden])', { timeout: 5000 });
      await page.keyboard.press('6');
      await page.waitForSelector('#silent[hidden]', { timeout: 5000 });
      await waitFor(nearHum(page), 5, `the hum did not come back after a key from ${held}`);
    }
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 5, 'the race is not on screen');
  })));

// ---- Failures ------------------------------------------------------------------------

const SAYS = {
  slow: /^The game’s files are slow to arrive: check the connection, or wait a little longer\.$/,
  notLoaded: /^The game’s files did not load: check the connection, then press Reload\.$/,
  wrongAnswer: /^The site sent something else in place of the game’s files: press Reload, or try again later\.$/,
  noWasm: /^This browser runs no WebAssembly, which the game is made of: /,
  fromFile: /^The game cannot start from a file on the disk: run \.\/play\.sh web, or put its folder on any web server\.$/,
  stopped: /^The game stopped on an error: press Reload to play again\.$/,
  noWebGL: /^This browser offers no WebGL to draw the picture: .*press Reload\.$/,
  contextLost: /^The browser took the picture away from the game: .*press Reload\.$/,
};

// The trouble note's sentence and whether its Reload button shows.
const troubleShown = (page) => page.evaluate(() => {
  const note = document.getElementById('trouble');
  const reload = document.getElementById('reload');
  return note.hidden ? null : { text: document.getElementById('trouble-text').textContent.trim(), reload: !reload.hidden && reload.offsetWidth > 0 };
});

// Answers each request for `file` of the site with `answer(request)` (the
// service worker is bypassed, so the page's own requests are the ones seen).
const answering = (file, answer) => async (page) => {
  await page.setBypassServiceWorker(true);
  await page.setRequestInterception(true);
  page.on('request', (r) => (new URL(r.url()).pathname === `/${file}` ? answer(r) : r.continue()));
};
const status = (code) => (r) => r.respond({ status: code, contentType: 'text/plain', body: 'not here' });
const htmlPage = (r) => r.respond({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Welcome</title><p>Welcome' });
const connectionReset = (r) => r.abort('connectionreset');

// Each way loading fails, side by side: none of them plays, so they are light.
test('failures a player reads: each way loading fails, within seconds, over the Reload button', { concurrency: true }, async (t) => {
  const cases = [];
  // [what, prepare, the sentence]: each within a few seconds of the start,
  // and each over the Reload button.
  const loading = [
    ['racer.wasm 404', answering('racer.wasm', status(404)), SAYS.wrongAnswer],
    ['racer.wasm 503', answering('racer.wasm', status(503)), SAYS.wrongAnswer],
    ['racer.wasm a host\'s HTML page', answering('racer.wasm', htmlPage), SAYS.wrongAnswer],
    ['racer.wasm connection reset', answering('racer.wasm', connectionReset), SAYS.notLoaded],
    ['racer.js 404', answering('racer.js', status(404)), SAYS.wrongAnswer],
    ['racer.js connection reset', answering('racer.js', connectionReset), SAYS.notLoaded],
    ['no WebAssembly', (page) => page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; }), SAYS.noWasm],
    ['WebAssembly refused by the site\'s policy', answering('', (r) => r.respond({
      status: 200, contentType: 'text/html', body: fs.readFileSync(path.join(SITE, 'index.html')),
      headers: { 'content-security-policy': "script-src 'self' 'unsafe-inline'" },
    })), SAYS.noWasm],
    ['opened from the disk', null, SAYS.fromFile, `file://${SITE}/index.html`],
  ];
  for (const [name, prepare, says, url = server.url] of loading) {
    cases.push(t.test(name, () => openGame(browser, url, SUMMER_NOON, { prepare, waitStart: false })
      .then((page) => closing(page, async () => {
        await page.mouse.click(320, 200);
        const shown = await waitFor(() => troubleShown(page), 10, `no sentence for ${name}`);
        assert.match(shown.text, says, name);
        assert.equal(shown.reload, true, `no Reload button for ${name}`);
        assert.equal(await page.$eval('#start', (e) => e.hidden), true, `the start note stayed up for ${name}`);
      }))));
  }
  await Promise.all(cases);
});

// A crash after the start, one case at a time: each plays a race.
test('a crash after the start: a sentence and Reload', async (t) => {
  // A crash after the start: a trap in the module, and an exception out of
  // one of the game's resumed waits (its clock broken); Reload starts afresh.
  const crashes = [
    ['a trap', () => setTimeout(() => Module.dynCall_v(0x7fffffff))],
    ['an exception out of a resumed wait', () => { performance.now = () => { throw new Error('the clock broke'); }; }],
  ];
  for (const [name, crash] of crashes) {
    await t.test(`the game crashes: ${name}`, () => openGame(browser, server.url, SUMMER_NOON).then((page) => closing(page, async () => {
      await page.keyboard.press('6');
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start');
      await page.evaluate(crash);
      const shown = await waitFor(() => troubleShown(page), 10, `no sentence after ${name}`);
      assert.match(shown.text, SAYS.stopped, name);
      assert.equal(shown.reload, true, `no Reload button after ${name}`);
      await Promise.all([page.waitForNavigation(), page.click('#reload')]);
      await waitStartNote(page);
      assert.equal(await troubleShown(page), null, `the sentence stayed after Reload for ${name}`);
    })));
  }
});

// The cases are pages of their own, run side by side: the held file's case
// spends most of its time waiting for the page's patience.
test('failures a player reads: the files slow to come, the picture lost and restored; no shared memory is no failure', { concurrency: true }, async (t) => {
  const cases = [];
  // A host that never answers for racer.wasm: the page says so while it
  // waits (after its patience, 20 s), and the sentence goes when the file
  // comes and the game starts.
  cases.push(t.test('racer.wasm held by the host', async () => {
    const held = [];
    const page = await openGame(browser, server.url, SUMMER_NOON, {
      waitStart: false,
      prepare: async (p) => {
        await p.setBypassServiceWorker(true);
        await p.setRequestInterception(true);
        p.on('request', (r) => (new URL(r.url()).pathname === '/racer.wasm' ? held.push(r) : r.continue()));
      },
    });
    await closing(page, async () => {
      await page.mouse.click(320, 200);
      assert.match(await waitFor(() => troubleText(page), 40, 'no sentence while racer.wasm never arrives'), SAYS.slow);
      assert.ok(held.length > 0, 'the page never asked for racer.wasm');
      for (const r of held.splice(0)) r.continue();
      await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 20, 'the race did not start once racer.wasm arrived');
      assert.equal(await troubleText(page), null, 'the slow sentence stayed after the files arrived');
    });
  }));
  // A browser that gives the page no shared memory at all: the game needs none.
  cases.push(t.test('no shared memory', () => openGame(browser, server.url, SUMMER_NOON, {
    start: 'key', prepare: (page) => page.evaluateOnNewDocument(() => { delete globalThis.SharedArrayBuffer; }),
  }).then((page) => closing(page, async () => {
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start without shared memory');
    assert.equal(await troubleText(page), null, 'a sentence shows without shared memory');
  }))));
  cases.push(t.test('the picture lost and restored', () => openGame(browser, server.url, SUMMER_NOON).then((page) => closing(page, async () => {
    await page.keyboard.press('6');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, 'the race did not start');
    await page.evaluate(() => { window.racerLose = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context'); window.racerLose.loseContext(); });
    assert.match(await waitFor(() => troubleText(page), 5, 'no sentence when the picture was lost'), SAYS.contextLost);
    await page.evaluate(() => window.racerLose.restoreContext());
    await waitFor(async () => (await troubleText(page)) === null, 5, 'the sentence stayed after the picture came back');
    await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 5, 'the race is not drawn again after the context came back');
  }))));
  await Promise.all(cases);
});

// Without WebGL a sentence, at the player's start (the game's own context is
// the page's only one); from an address that is not secure (no service
// worker, no offline play) the game plays all the same.
test('a browser without WebGL reads a sentence; an address that is not secure plays', async () => {
  const cases = [
    ['no WebGL', ['--disable-3d-apis', '--disable-webgl'], server.url, SAYS.noWebGL],
    ['not a secure address', ['--host-resolver-rules=MAP racer.test 127.0.0.1'], server.url.replace('127.0.0.1', 'racer.test'), null],
  ];
  for (const [name, flags, url, says] of cases) {
    const bare = await launchBrowser(flags);
    try {
      const page = await openGame(bare, url, SUMMER_NOON, { waitStart: says === null, start: says === null ? 'key' : null });
      await closing(page, async () => {
        if (says === null) {
          assert.equal(await page.evaluate(() => window.isSecureContext), false, `${name} is a secure context`);
          await waitPicture(page, raceMatches(expectedPicture(SUMMER_NOON)), 10, `the race did not start for ${name}`);
          assert.equal(await troubleText(page), null, `a sentence shows for ${name}`);
          return;
        }
        await page.keyboard.press('6');
        const text = await waitFor(() => troubleText(page).catch(() => null), 10, `no sentence for ${name}`);
        assert.match(text, says, name);
        assert.equal(await page.$eval('#start', (e) => e.hidden), true, `the start note stayed up for ${name}`);
      });
    } finally {
      await bare.close();
    }
  }
});
