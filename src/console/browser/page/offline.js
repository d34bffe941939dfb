// Installing and offline use: the web app manifest, which names the app and
// its icons, and the page's service worker (service_worker.js beside
// index.html, made when the page is built), which keeps the whole page in a
// cache of its build, so that the page opens without a network once it has
// been opened with one.

/** Links the manifest and registers the service worker, where the page is
 * served over https (or from this machine) and the browser has them; the
 * page works without. */
export function makeInstallable() {
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('service_worker.js').catch((error) => {
    console.warn(`KEYWARBLER will not work offline: ${error.message}`);
  });
}
