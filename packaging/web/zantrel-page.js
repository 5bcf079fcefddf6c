// The page around the program: cross-origin isolation (threads need it), loading the program's script,
// the status line while it runs and the run-again button. What the program does in the page (keys,
// dialogs, full screen, its end) is the runtime's own (runtime/platform/web/web_page.js).
(function () {
  'use strict';
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const again = document.getElementById('run-again');

  function say(text, state) {
    status.textContent = text;
    status.dataset.state = state;
  }

  again.addEventListener('click', () => location.reload());

  // A page served without the isolation headers gets them from our service worker, once it controls
  // the page; one reload per visit, so a browser that cannot give isolation is told, not looped.
  if (!window.crossOriginIsolated) {
    const tried = sessionStorage.getItem('zantrel-isolation-tried');
    if ('serviceWorker' in navigator && window.isSecureContext && !tried) {
      sessionStorage.setItem('zantrel-isolation-tried', '1');
      say('Setting up the page…', 'loading');
      navigator.serviceWorker.register('coi-service-worker.js').then((registration) => {
        if (navigator.serviceWorker.controller) {
          location.reload();
          return;
        }
        navigator.serviceWorker.addEventListener('controllerchange', () => location.reload());
        if (registration.active && !navigator.serviceWorker.controller) location.reload();
      }).catch((error) => {
        say('This browser cannot give the page cross-origin isolation, which the program\'s threads need (' +
            error.message + ').', 'unavailable');
      });
      return;
    }
    say('This browser cannot give the page cross-origin isolation, which the program\'s threads need' +
        (window.isSecureContext ? '.' : ': open it from https:// or from localhost.'), 'unavailable');
    return;
  }
  sessionStorage.removeItem('zantrel-isolation-tried');
  // Isolated by the server's headers or by the worker: registering it again (a no-op when it is there)
  // is what keeps the site for offline use and finds a new build.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('coi-service-worker.js').catch(() => {});

  const query = new URLSearchParams(location.search);
  const program = query.get('program') || 'zantrel';
  if (!/^[a-z0-9_]+$/.test(program)) {
    say('Unknown program name.', 'unavailable');
    return;
  }
  window.Module = {
    canvas: canvas,
    arguments: query.getAll('arg'),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => {
      if (status.dataset.state !== 'ended') say('The program stopped: ' + what, 'ended');
    },
    preRun: [() => say('Running', 'running')],
  };
  canvas.focus();
  const script = document.createElement('script');
  script.src = program + '.js';
  script.onerror = () => say('Cannot load ' + program + '.js.', 'unavailable');
  document.body.appendChild(script);
})();
