// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the page's files after the first visit, so the demo installs and plays without
// a network. scripts/build-site fills in the list and the cache's name (their contents).
'use strict';
const kCache = 'firechronicle-@STAMP@';
const kFiles = [@FILES@];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(kCache).then((c) => c.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('firechronicle-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The cache first (the files of one build never change), the network for the rest;
// the page's address with a query (?scene=balls) is the page.
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  const url = new URL(e.request.url);
  if (url.origin !== location.origin) return;
  const key = url.pathname.endsWith('/') ? new URL('index.html', url).href : url.origin + url.pathname;
  e.respondWith(caches.open(kCache).then((c) => c.match(key)).then((hit) => hit || fetch(e.request)));
});
