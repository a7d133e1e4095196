// The site's own service worker, for offline play and updates only: it keeps
// this build's files in a cache named after the build, so the game starts
// with the network off or the host broken. Files named with their build
// (page.js?B, racer.wasm?B ...) never change, so their kept copy is the
// answer; the page itself and the unnamed files come from the network when
// it answers well within a few seconds, else from the kept copy. Once a
// build is kept, the page comes from the network only when it is of that
// build: a page of another build waits until its worker has kept that build
// whole and plays from the next start, so a half-finished deploy never
// mixes two builds nor hides the kept one.
// Requests to other origins, other pages and files outside the site pass
// through untouched.
'use strict';

// Filled in by the build: a digest of the built files, and the files to keep.
const BUILD = '@RACER_BUILD@';
const FILES = [@RACER_FILES@];
// The page's build: a page asks for its script by it.
const PAGE_BUILD = '@RACER_PAGE_BUILD@';

// Named by the site's path too: two deployments on one origin keep their
// own copies and drop only their own older ones.
const SCOPE = new URL('./', self.location).href;
const CACHE_PREFIX = `racer:${new URL(SCOPE).pathname}:`;
const CACHE = CACHE_PREFIX + BUILD;
// How long the network has to answer before the kept copy is used instead.
const NETWORK_PATIENCE_MS = 4000;

const KEPT = FILES.map((file) => new URL(file, SCOPE).href);
const withoutSearch = (url) => url.split(/[?#]/)[0];
// The site's files by their address without a build: the page is './' and 'index.html'.
const SITE_FILES = new Set(KEPT.map(withoutSearch));
const isBuildNamed = (url) => new URL(url).search !== '';
const PAGE_MARK = `page.js?${PAGE_BUILD}"`;
const ofThisBuild = async (page) => (await page.clone().text()).includes(PAGE_MARK);

// Each file once: a build-named one from the browser's cache if the page has
// just fetched it (it cannot have changed), the others asked again of the
// host, which answers "not modified" for what the page fetched. Any answer
// other than the file fails the install: the older build stays whole.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      await Promise.all(KEPT.map(async (url) => {
        const response = await fetch(new Request(url, { cache: isBuildNamed(url) ? 'force-cache' : 'no-cache' }));
        if (!response.ok) throw new Error(`${url}: ${response.status}`);
        await cache.put(url, response);
      }));
    } catch (failure) {
      await caches.delete(CACHE);
      throw failure;
    }
    await self.skipWaiting();
  })());
});

// Older builds stay kept until this build's page has been answered: a page
// of the older build that was starting when this worker took over still
// finds its own files. Caches are listed in the order they were made.
async function dropOlderBuilds() {
  const names = (await caches.keys()).filter((name) => name.startsWith(CACHE_PREFIX));
  const own = names.indexOf(CACHE);
  if (own > 0) await Promise.all(names.slice(0, own).map((name) => caches.delete(name)));
}

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

const kept = async (url) => (await caches.open(CACHE)).match(url);

// The network's answer if it is a good one (for the page, a page of this
// build) and comes in time; else the kept copy, when there is one; else
// whatever the network gives.
async function networkFirst(request, keptUrl) {
  const network = fetch(request);
  network.catch(() => {});  // a failure after the kept copy answered is no one's
  const copy = await kept(keptUrl);
  if (!copy) return network;
  const good = network
    .then(async (response) => (response.ok && (keptUrl !== SCOPE || await ofThisBuild(response)) ? response : null))
    .catch(() => null);
  let timer = 0;
  const patience = new Promise((resolve) => { timer = setTimeout(resolve, NETWORK_PATIENCE_MS, null); });
  try {
    return (await Promise.race([good, patience])) || copy;
  } finally {
    clearTimeout(timer);
  }
}

async function answer(request) {
  const url = request.url;
  if (isBuildNamed(url) && KEPT.includes(url)) return (await kept(url)) || fetch(request);
  // An older build's page, started before this worker took over.
  if (isBuildNamed(url)) return (await caches.match(url)) || fetch(request);
  // The page under either of its names is kept as './'.
  const keptUrl = request.mode === 'navigate' ? SCOPE : withoutSearch(url);
  return networkFirst(request, keptUrl);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !SITE_FILES.has(withoutSearch(request.url))) return;
  // Only the site's own page: every other page of the origin is its own.
  if (request.mode === 'navigate' && withoutSearch(request.url) !== SCOPE &&
      withoutSearch(request.url) !== new URL('index.html', SCOPE).href) return;
  // A cache-only request for another origin's resource cannot be answered here.
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  event.respondWith(answer(request));
  if (request.mode === 'navigate') event.waitUntil(dropOlderBuilds());
});
