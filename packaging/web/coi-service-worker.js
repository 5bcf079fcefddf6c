// The page's service worker, run by the browser beside the page; it touches only its scope's caches.
//
// Cross-origin isolation for a page served without headers: it hands every response back with the two
// headers that make the page isolated (threads need SharedArrayBuffer, which browsers give only to
// isolated pages). The page registers it and loads itself once more.
//
// Offline: the build writes into this file the list of the site's files with their SHA-256 and a
// version made of that list (tools/make_web_site.py). On install the whole site goes into a cache named
// by that version, all of it or nothing, every file checked against its hash, so a cache never mixes two
// builds. The network is asked first (revalidating what the browser's HTTP cache holds), so an online
// visit runs what the server serves now; the cache answers only when the server cannot be reached. A new
// build is a new file here, which the browser installs at the next online visit; once its cache is
// whole, the caches of older builds are dropped; until then the build before answers offline. Left
// unsealed (the lists empty) it caches nothing.

// The site's files, filled in by the build: [path from here, SRI hash] pairs, and their version.
const siteFiles = [];
const siteVersion = '';

const scope = self.registration.scope;
const cachePrefix = `zantrel ${scope} `;
const cacheName = cachePrefix + siteVersion;
const indexUrl = new URL('index.html', scope).href;
let cacheWhole = false;
let filling = null;

self.addEventListener('install', (event) => {
  self.skipWaiting();
  // A site that could not be cached still runs online; the next visit tries again.
  event.waitUntil(fillCache().catch(() => {}));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  const ours = request.method === 'GET' && new URL(request.url).origin === self.location.origin;
  if (!ours) {
    event.respondWith(fetch(request).then(isolated));
    return;
  }
  if (request.mode === 'navigate' && siteFiles.length && !cacheWhole)
    event.waitUntil(fillCache().catch(() => {}));
  event.respondWith(fromNetworkElseCache(request));
});

// The response as the page gets it: with the isolation headers, unless it is opaque.
function isolated(response) {
  if (response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, {status: response.status, statusText: response.statusText, headers});
}

// The server's answer when it gives one (any status); the kept copy when it cannot be reached.
// A navigation finds its page without the query, and the scope's own address is index.html.
async function fromNetworkElseCache(request) {
  try {
    return isolated(await fetch(request.cache === 'default' ? new Request(request, {cache: 'no-cache'}) : request));
  } catch (unreachable) {
    if (!siteVersion) throw unreachable;
    const cache = await offlineCache();
    const navigation = request.mode === 'navigate';
    let copy = await cache.match(request, {ignoreSearch: navigation});
    if (!copy && navigation && new URL(request.url).pathname === new URL(scope).pathname) copy = await cache.match(indexUrl);
    if (!copy) throw unreachable;
    return isolated(copy);
  }
}

// The one cache that answers while the server cannot be reached: this build's once it is whole, else
// the copy of the build before, which stays until this one is whole (a new build whose files could not
// all be fetched and checked must not leave the site without its offline copy).
async function offlineCache() {
  const own = await caches.open(cacheName);
  if (cacheWhole || (await own.keys()).length === siteFiles.length) return own;
  for (const name of await caches.keys())
    if (name.startsWith(cachePrefix) && name !== cacheName) return caches.open(name);
  return own;
}

// Puts the whole site into this build's cache unless it is there already; each file is fetched past the
// HTTP cache and checked against its hash, and nothing is stored unless every file arrived whole. Then
// the older builds' caches of this scope go.
function fillCache() {
  if (!siteFiles.length) return Promise.resolve();
  if (!filling) {
    filling = (async () => {
      const cache = await caches.open(cacheName);
      if ((await cache.keys()).length !== siteFiles.length) {
        const copies = await Promise.all(siteFiles.map(async ([path, integrity]) => {
          const url = new URL(path, scope).href;
          const response = await fetch(new Request(url, {cache: 'no-cache', integrity}));
          if (!response.ok) throw new Error(`${path}: ${response.status}`);
          // A copy that says it was redirected would be refused as the answer to a navigation.
          return [url, response.redirected ? new Response(await response.blob(), {headers: response.headers}) : response];
        }));
        await Promise.all(copies.map(([url, response]) => cache.put(url, response)));
      }
      cacheWhole = true;
      for (const name of await caches.keys())
        if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
    })().finally(() => {
      filling = null;
    });
  }
  return filling;
}
