// The page's service worker: keeps every file of one build of the page in
// a cache named after that build (CACHE_NAME and PAGE_FILES stand above,
// written when the page is built), so that the page opens offline. It asks
// the network first, so that a new build arrives on the next visit, and
// falls back on the cache when the network fails or keeps it waiting. A new
// build's worker fills its own cache, takes over at once and removes the
// caches of earlier builds.

// How long a request waits for the network before a cached copy answers it.
const NETWORK_WAIT_MS = 4000;
// Every build's cache starts with this, so that a new build removes only
// the caches of this page at this address.
const CACHE_PREFIX = `keywarbler ${self.registration.scope} `;
const CACHE = CACHE_PREFIX + CACHE_NAME;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then(
        (cache) => cache.addAll(PAGE_FILES.map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then(
        (names) => Promise.all(
          names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
            .map((name) => caches.delete(name)),
          ),
        )
      .then(() => self.clients.claim()),
  );
});

async function answer(request) {
  const cached = await caches.match(request, { cacheName: CACHE, ignoreSearch: true });
  const fromNetwork = fetch(request.url, { cache: 'no-cache', credentials: 'same-origin' });
  if (!cached) return fromNetwork;
  const waited = new Promise((resolve) => setTimeout(() => resolve(cached), NETWORK_WAIT_MS));
  return Promise.race([fromNetwork.catch(() => cached), waited]);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(request));
});
