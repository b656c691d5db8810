// The page's service worker (start.js registers it): from the first visit on it keeps every file
// of the site that a visit needs, the sound's worklet included (and the licence files once they
// have been read), in a cache named for this release and these files,
// and answers the page's requests from it, so that a visit without the network runs as one with
// it. A new release (another cache name) fills its own cache and removes the one before it.
// The web build writes the release's version, the files' digest and the list of files in.
'use strict';

const kCacheName = 'varntess @VARNTESS_VERSION@ @VARNTESS_SITE_DIGEST@ ' + self.registration.scope;
const kFiles = [@VARNTESS_SITE_FILES@];

// Each file is asked of the server, never taken as it is from the browser's HTTP cache: a static
// host sends old files' Last-Modified and no Cache-Control, which lets that cache give a new
// release an old file for months. The server answers "not modified" for a file the page has just
// loaded, so that the first visit fetches each file once.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCacheName)
                      .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, {
                        cache: 'no-cache',
                      }))))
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

// The page's own address may carry a query (the tests' `capture-sound`): the file is the same, and
// so is the page asked for by its name. A file of the site that is not kept yet (a licence file)
// is kept once it has come, for the next visit without the network.
const kPageName = /\/index\.html$/;
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') {
    return;
  }
  const url = new URL(event.request.url);
  const ofSite = url.origin === self.location.origin &&
                 url.pathname.startsWith(new URL(self.registration.scope).pathname);
  const asked = ofSite && kPageName.test(url.pathname)
      ? new URL(url.pathname.replace(kPageName, '/'), url.origin).href : event.request;
  event.respondWith(caches.open(kCacheName).then((cache) =>
    cache.match(asked, {ignoreSearch: true}).then((kept) => kept || fetch(event.request).then(
        (response) => {
          if (ofSite && response.ok && response.type === 'basic') {
            cache.put(event.request, response.clone());
          }
          return response;
        }))));
});
