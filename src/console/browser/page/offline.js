// Offline use: the page's service worker (service_worker.js beside
// index.html, made when the page is built) keeps the whole page in a cache
// of its build, so that the page opens without a network once it has been
// opened with one.

/** Registers the service worker, where the page is served over https (or
 * from this machine) and the browser has them; the page works without. */
export function workOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('service_worker.js').catch((error) => {
    console.warn(`KEYWARBLER will not work offline: ${error.message}`);
  });
}
