// The site's own service worker, for offline play and updates only: it keeps
// the site's files in a cache named after this build, so the game starts with
// the network off. A new build's worker fills its own cache and drops the
// older ones. Requests to other origins, and files outside the site, pass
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

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(new URL(file, SCOPE), { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The network's answer when there is one (a rebuilt site is seen at once),
// this build's kept copy when the network fails.
async function answer(request) {
  try {
    return await fetch(request);
  } catch (failure) {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: true }) ||
      (request.mode === 'navigate' ? await cache.match(SCOPE) : undefined);
    if (kept) return kept;
    throw failure;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(SCOPE)) return;
  // A cache-only request for another origin's resource cannot be answered here.
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  event.respondWith(answer(request));
});
