// The page's service worker: it keeps the site's files, so that once loaded
// the page starts without the network, and takes the whole new set when the
// site changes. The build stamps the file list and a digest of the files'
// contents into this script (stamp_worker.mjs): a change to any file makes
// a new worker, which the browser installs on its own next visit.
const site_version = 'unstamped';
const site_files = [];
const cache_name = `jivex-${site_version}`;

// The set is taken whole from the server, past any HTTP cache, or not at all.
self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cache_name)
        .then((cache) => cache.addAll(site_files.map((name) => new Request(name, {cache: 'reload'}))))
        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((name) => name.startsWith('jivex-') &&
                                                            name !== cache_name)
                                          .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// The site's files from the set this worker keeps, the page's address as
// index.html; anything else as the network has it.
self.addEventListener('fetch', (event) => {
    const url = new URL(event.request.url);
    const scope = new URL(self.registration.scope);
    if (event.request.method !== 'GET' || url.origin !== scope.origin ||
        !url.pathname.startsWith(scope.pathname))
        return;
    const name = url.pathname.slice(scope.pathname.length) || 'index.html';
    if (!site_files.includes(name)) return;
    event.respondWith(caches.open(cache_name)
        .then((cache) => cache.match(name))
        .then((kept) => kept || fetch(event.request)));
});
