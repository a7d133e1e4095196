// The site's own service worker, for offline play and updates only: it keeps
// this build's files in a cache named after the build, so the game starts
// with the network off or the host broken. Files named with their build
// (page.js?B, racer.wasm?B ...) never change, so their kept copy is the
// answer; the page itself and the unnamed files come from the network when
// it answers well within a few seconds, else from the kept copy. A build is
// kept whole before it replaces the older one, so a page never mixes two.
// Requests to other origins, other pages and files outside the site pass
// through untouched.
'use strict';

// Filled in by the build: a digest of the built files, and the files to keep.
const BUILD = '@RACER_BUILD@';
const FILES = [@RACER_FILES@];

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

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

const kept = async (url) => (await caches.open(CACHE)).match(url);

// The network's answer if it is a good one and comes in time; else the kept
// copy, when there is one; else whatever the network gives.
async function networkFirst(request, keptUrl) {
  const network = fetch(request);
  network.catch(() => {});  // a failure after the kept copy answered is no one's
  const copy = await kept(keptUrl);
  if (!copy) return network;
  let timer = 0;
  const patience = new Promise((resolve) => { timer = setTimeout(resolve, NETWORK_PATIENCE_MS, null); });
  try {
    const answer = await Promise.race([network, patience]);
    return answer && answer.ok ? answer : copy;
  } catch (failure) {
    return copy;
  } finally {
    clearTimeout(timer);
  }
}

async function answer(request) {
  const url = request.url;
  if (isBuildNamed(url) && KEPT.includes(url)) return (await kept(url)) || fetch(request);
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
});
