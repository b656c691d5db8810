// The page's service worker (start.js registers it): from the first visit on it keeps every file
// of the site, the sound's worklet included, in a cache named for this release and these files,
// and answers the page's requests from it, so that a visit without the network runs as one with
// it. A new release (another cache name) fills its own cache and removes the one before it.
// The web build writes the release's version, the files' digest and the list of files in.
'use strict';

const kCacheName = 'varntess @VARNTESS_VERSION@ @VARNTESS_SITE_DIGEST@ ' + self.registration.scope;
const kFiles = [@VARNTESS_SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCacheName)
                      .then((cache) => cache.addAll(kFiles))
                      .then(() => self.skipWaiting()));
});

// The caches of this site's other releases go (the site may share its origin with others, whose
// caches name their own scopes); the open page is taken over, so that it needs no network either.
self.addEventListener('activate', (event) => {
  const ours = (name) => name.startsWith('varntess ') && name.endsWith(` ${self.registration.scope}`);
  event.waitUntil(caches.keys()
                      .then((names) => Promise.all(names.filter((name) => ours(name) &&
                                                                          name !== kCacheName)
                                                       .map((name) => caches.delete(name))))
                      .then(() => self.clients.claim()));
});

// The page's own address may carry a query (the tests' `capture-sound`): the file is the same.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') {
    return;
  }
  event.respondWith(caches.open(kCacheName)
                        .then((cache) => cache.match(event.request, {ignoreSearch: true}))
                        .then((kept) => kept || fetch(event.request)));
});
