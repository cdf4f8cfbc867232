// Service worker of the atlas: the app shell comes from its own cache first,
// so the atlas starts without a network. Content and notes under data/ are
// never cached here: they go to the network and fail when it is down, and the
// app then reads its own local copies (the preferences store), which are the
// offline path for content.
'use strict';

// Bump when this worker's way of caching changes; old caches are dropped.
const VERSION = 'v1';
const SHELL_PREFIX = 'vireo-shell-' + VERSION + '-';
const MEDIA_CACHE = 'vireo-media-' + VERSION;
// Without these the page cannot start; the others are skipped when the build
// has none (404) and kept otherwise.
const REQUIRED = ['index.html', 'vireo.js', 'vireo.wasm'];
const SHELL = REQUIRED.concat(['vireo.data', 'media.json', 'manifest.webmanifest', 'register-sw.js',
  'icon-48.png', 'icon-192.png', 'icon-512.png']);
const BASE = new URL('./', self.location.href);
// Written last into a shell cache: a cache without it is half filled.
const COMPLETE = new URL('__vireo_shell_complete', BASE).href;

function urlOf(file) { return new URL(file, BASE).href; }

// What tells one build of a file from another, as the server states it.
function validatorOf(response) {
  if (response.status === 404) return 'absent';
  return response.headers.get('ETag') ||
    (response.headers.get('Last-Modified') || '') + '/' + (response.headers.get('Content-Length') || '');
}

// Fills a new cache with the whole shell; the cache counts only once all of
// it is in, so a failed fill never stands in for the shell.
async function fillShell(name) {
  const cache = await caches.open(name);
  const validators = {};
  try {
    for (const file of SHELL) {
      // no-cache: revalidated, so a stale HTTP-cache copy never gets in.
      const response = await fetch(urlOf(file), { cache: 'no-cache' });
      if (response.ok) {
        validators[file] = validatorOf(response);
        await cache.put(urlOf(file), response);
      } else if (response.status === 404 && !REQUIRED.includes(file)) {
        validators[file] = 'absent';
      } else {
        throw new Error(file + ': HTTP ' + response.status);
      }
    }
    await cache.put(COMPLETE, new Response(JSON.stringify(validators),
      { headers: { 'Content-Type': 'application/json' } }));
  } catch (err) {
    await caches.delete(name);
    throw err;
  }
}

// The newest complete shell cache, or null.
async function currentShell() {
  const names = (await caches.keys()).filter((n) => n.startsWith(SHELL_PREFIX));
  for (let i = names.length - 1; i >= 0; --i) {
    const cache = await caches.open(names[i]);
    const mark = await cache.match(COMPLETE);
    if (mark) return { name: names[i], cache, validators: await mark.json() };
  }
  return null;
}

// Keeps the given shell cache and the media cache of this version.
async function dropOtherCaches(keep) {
  for (const name of await caches.keys()) {
    if (name.startsWith('vireo-') && name !== keep && name !== MEDIA_CACHE) await caches.delete(name);
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(fillShell(SHELL_PREFIX + Date.now()).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const current = await currentShell();
    if (current) await dropOtherCaches(current.name);
    await self.clients.claim();
  })());
});

// After a start from the cache: when the server now has another build, fetch
// it whole into a new cache for the next start. The running page keeps the
// build it started with, so script and WebAssembly never come from two builds.
let refreshing = null;
async function refreshIfChanged() {
  const current = await currentShell();
  if (!current) return;
  let changed = false;
  for (const file of SHELL) {
    let response;
    try {
      response = await fetch(urlOf(file), { method: 'HEAD', cache: 'no-store' });
    } catch (err) {
      return;  // offline: keep what we have
    }
    if (!response.ok && response.status !== 404) return;  // server trouble: not a new build
    if (validatorOf(response) !== current.validators[file]) { changed = true; break; }
  }
  if (!changed) return;
  const name = SHELL_PREFIX + Date.now();
  try {
    await fillShell(name);
  } catch (err) {
    return;
  }
  await dropOtherCaches(name);
  await caches.delete(MEDIA_CACHE);  // media of the old build
}

async function fromShell(file, request) {
  const current = await currentShell();
  if (current) {
    const hit = await current.cache.match(urlOf(file));
    if (hit) return hit;
  }
  return fetch(request);
}

// Other files of the build (media fetched while the atlas runs): the network
// first, so a new build's media show at once; the last copy when offline.
async function fromNetworkOrMedia(request) {
  try {
    const response = await fetch(request);
    if (response.status === 200 && response.type === 'basic') {
      const copy = response.clone();
      caches.open(MEDIA_CACHE).then((cache) => cache.put(request, copy)).catch(() => {});
    }
    return response;
  } catch (err) {
    const hit = await caches.match(request, { cacheName: MEDIA_CACHE });
    if (hit) return hit;
    throw err;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== BASE.origin || !url.pathname.startsWith(BASE.pathname)) return;
  const rel = url.pathname.slice(BASE.pathname.length);
  if (rel === 'data' || rel.startsWith('data/')) return;  // content and notes: network only
  if (rel === 'sw.js') return;
  if (request.mode === 'navigate') {
    if (rel !== '' && rel !== 'index.html') return;
    event.respondWith(fromShell('index.html', request));
    if (!refreshing) {
      refreshing = refreshIfChanged().finally(() => { refreshing = null; });
    }
    event.waitUntil(refreshing);
    return;
  }
  if (SHELL.includes(rel)) {
    event.respondWith(fromShell(rel, request));
    return;
  }
  event.respondWith(fromNetworkOrMedia(request));
});
