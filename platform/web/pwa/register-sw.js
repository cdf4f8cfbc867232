// Registers the service worker that keeps the app shell for offline starts.
// Browsers offer service workers only in a secure context (https, or
// localhost); elsewhere the atlas runs as a plain page.
(function () {
  'use strict';
  if (!('serviceWorker' in navigator)) {
    console.log('vireo: no service worker here (needs https or localhost); offline start unavailable');
    return;
  }
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js', { scope: './' }).then(function (reg) {
      console.log('vireo: service worker registered for ' + reg.scope);
    }, function (err) {
      console.log('vireo: service worker registration failed: ' + err);
    });
  });
})();
