// The page around the program: what the browser must have before the program is loaded (and one line
// saying what to do where it falls short), cross-origin isolation (threads need it), loading the
// program's script and telling what a slow load still waits for, the screen fitted to the viewport, the
// status line and the run-again button. Runs on the page's main thread; touches only the page's own
// elements. What the program does in the page (keys, dialogs, full screen, the WebGL context, its end) is
// the runtime's own (runtime/platform/web/web_page.js).
// Under node (the page's unit tests) it runs nothing and hands out its checks instead.
(function (root) {
  'use strict';

  const browsersWithAll = 'Chrome or Edge 92, Firefox 89 or Safari 16.4 and later versions have it';

  // A module of one function, (func (result v128) i32.const 0 i8x16.splat): valid only where
  // WebAssembly has its 128-bit vectors, which the program's row fills use.
  const simdProbe = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // magic, version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, //       types: () -> v128
    0x03, 0x02, 0x01, 0x00, //                         functions: one of type 0
    0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b, // code: i32.const 0, i8x16.splat, end
  ]);

  function hasSimd(wasm) {
    try {
      return !!wasm && typeof wasm.validate === 'function' && wasm.validate(simdProbe) === true;
    } catch (error) {
      return false;
    }
  }

  // Threads: a shared WebAssembly memory, which browsers give only to a cross-origin-isolated page.
  function hasSharedMemory(env) {
    if (typeof env.SharedArrayBuffer !== 'function') return false;
    try {
      const memory = new env.WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
      return memory.buffer instanceof env.SharedArrayBuffer;
    } catch (error) {
      return false;
    }
  }

  // What stops the program from loading here, as one line saying what to do; null when nothing does.
  // `env` is the page's global object (or a test's stand-in): WebAssembly, SharedArrayBuffer,
  // crossOriginIsolated, isSecureContext, navigator, location. `isolationTried`: the page already
  // reloaded itself once under its service worker and is still not isolated.
  function whatIsMissing(env, isolationTried) {
    if (typeof env.WebAssembly !== 'object' || !env.WebAssembly ||
        typeof env.WebAssembly.instantiate !== 'function')
      return 'This browser has no WebAssembly, which the program is made of: ' + browsersWithAll + '.';
    if (!hasSimd(env.WebAssembly))
      return 'This browser\'s WebAssembly has no SIMD (128-bit vectors), which the program uses: ' +
             browsersWithAll + '.';
    if (!env.crossOriginIsolated) {
      if (!env.isSecureContext)
        return 'The page is served over plain http from ' + (env.location ? env.location.host : 'another machine') +
               ', where browsers give it no threads: use https, or open it from localhost.';
      if (!env.navigator || !('serviceWorker' in env.navigator))
        return 'This browser runs no service workers here (a private window?), and the server sends no ' +
               'cross-origin isolation headers, which the program\'s threads need: open the page in a normal ' +
               'window, or serve it with Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy.';
      if (isolationTried)
        return 'This browser did not isolate the page (cross-origin isolation), which the program\'s threads ' +
               'need: ' + browsersWithAll + '.';
      return null; // the service worker is yet to isolate it
    }
    if (!hasSharedMemory(env))
      return 'This browser gives the page no SharedArrayBuffer, which the program\'s threads need: ' +
             browsersWithAll + ' (Safari gives it to isolated pages).';
    return null;
  }

  // Whether a WebGL context can be made on a spare canvas; it is given back at once.
  function hasWebGl(document) {
    try {
      const gl = document.createElement('canvas').getContext('webgl');
      if (!gl) return false;
      const loser = gl.getExtension('WEBGL_lose_context');
      if (loser) loser.loseContext();
      return true;
    } catch (error) {
      return false;
    }
  }

  // The largest whole scale that fits, in device pixels so that every screen pixel is a block of whole
  // device pixels; where even one CSS pixel per screen pixel does not fit (a phone held upright), the
  // largest size that fits, aspect kept. Sizes in CSS pixels: { width, height } of the shown canvas.
  function fitSize(screenWidth, screenHeight, roomWidth, roomHeight, ratio) {
    if (!(screenWidth > 0 && screenHeight > 0 && roomWidth > 0 && roomHeight > 0)) return null;
    ratio = ratio > 0 ? ratio : 1;
    if (screenWidth <= roomWidth && screenHeight <= roomHeight) {
      const scale = Math.floor(Math.min(roomWidth * ratio / screenWidth, roomHeight * ratio / screenHeight) + 1e-9);
      if (scale >= ratio) return { width: screenWidth * scale / ratio, height: screenHeight * scale / ratio };
      return { width: screenWidth, height: screenHeight }; // a fractional ratio: one CSS pixel each
    }
    const shrink = Math.min(roomWidth / screenWidth, roomHeight / screenHeight);
    return { width: screenWidth * shrink, height: screenHeight * shrink };
  }

  const checks = { simdProbe, hasSimd, hasSharedMemory, whatIsMissing, fitSize };
  if (typeof module === 'object' && module.exports) {
    module.exports = checks;
    return;
  }

  const document = root.document;
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const again = document.getElementById('run-again');
  const about = document.getElementById('about');

  function say(text, state) {
    status.textContent = text;
    status.dataset.state = state;
  }

  // The page loaded afresh at its own address. Not location.reload(): WebKit (WebKitGTK 2.50) starts no
  // first worker in a page reloaded that way under its service worker once the old page had workers, and
  // the program waits for that thread for ever; a navigation to the same address starts every worker.
  again.addEventListener('click', () => location.replace(location.href.split('#')[0]));

  // The line for a first visit: a tap is the key on a touch screen.
  const touch = root.matchMedia && root.matchMedia('(pointer: coarse)').matches;
  document.documentElement.classList.toggle('touch', !!touch);

  // The screen fitted to what the viewport leaves beside the status line and the line about the page;
  // the backing store (canvas.width × canvas.height) stays the screen's size and is never touched here.
  // Custom properties, as the GL layer clears the canvas's own inline size whenever it resizes it.
  const main = document.querySelector('main');
  function fit() {
    if (document.fullscreenElement === canvas) return;
    const style = root.getComputedStyle(main);
    const gap = parseFloat(style.rowGap) || 0;
    let others = 0;
    let shown = 0;
    for (const element of main.children) {
      if (element === canvas || element.tagName === 'DIALOG' || element.hidden) continue;
      const box = element.getBoundingClientRect();
      if (!box.height) continue;
      others += box.height;
      ++shown;
    }
    const view = document.documentElement;
    const roomWidth = view.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const roomHeight = view.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) -
                       others - gap * shown;
    const size = fitSize(canvas.width, canvas.height, Math.floor(roomWidth), Math.floor(roomHeight),
                         root.devicePixelRatio || 1);
    if (!size) return;
    main.style.setProperty('--screen-width', size.width + 'px');
    main.style.setProperty('--screen-height', size.height + 'px');
  }
  let fitQueued = false;
  function fitSoon() {
    if (fitQueued) return;
    fitQueued = true;
    root.requestAnimationFrame(() => {
      fitQueued = false;
      fit();
    });
  }
  root.addEventListener('resize', fitSoon);
  root.addEventListener('orientationchange', fitSoon);
  document.addEventListener('fullscreenchange', fitSoon);
  // The screen's size (the program changes its mode), the status line's text and the button's showing.
  new MutationObserver(fitSoon).observe(main, { attributes: true, childList: true, subtree: true,
                                                characterData: true, attributeFilter: ['width', 'height', 'hidden'] });
  fit();

  // Anything the program's script throws before the program runs, as the status line.
  let started = false;
  function loadFailed(what) {
    if (started || status.dataset.state === 'ended' || status.dataset.state === 'stopped') return;
    say('The program could not start: ' + what, 'unavailable');
  }
  root.addEventListener('error', (event) => loadFailed(String(event.message || event.error || 'an error')));
  root.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    loadFailed(String((reason && reason.message) || reason || 'an error'));
  });

  // A load that has not started the program after 20 s says what it still waits for.
  let waitingFor = 'the page\'s set-up';
  root.setTimeout(() => {
    if (!started && status.dataset.state === 'loading')
      say('Still loading after 20 s: waiting for ' + waitingFor + '. A slow connection may need longer; ' +
          'reloading the page tries again.', 'loading');
  }, 20000);

  const isolationTried = !!sessionStorage.getItem('zantrel-isolation-tried');
  const missing = whatIsMissing(root, isolationTried);
  if (missing) {
    say(missing, 'unavailable');
    return;
  }
  // A page served without the isolation headers gets them from our service worker, once it controls
  // the page; one reload per visit, so a browser that cannot give isolation is told, not looped.
  if (!root.crossOriginIsolated) {
    sessionStorage.setItem('zantrel-isolation-tried', '1');
    waitingFor = 'the page\'s service worker (coi-service-worker.js), which makes it cross-origin isolated';
    say('Setting up the page…', 'loading');
    navigator.serviceWorker.register('coi-service-worker.js').then((registration) => {
      if (navigator.serviceWorker.controller) {
        location.reload();
        return;
      }
      navigator.serviceWorker.addEventListener('controllerchange', () => location.reload());
      if (registration.active && !navigator.serviceWorker.controller) location.reload();
    }).catch((error) => {
      say('This browser would not run the page\'s service worker, which makes it cross-origin isolated for ' +
          'the program\'s threads (' + error.message + '): open the page in a normal window, or serve it ' +
          'with Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy.', 'unavailable');
    });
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
  // Without WebGL the program still starts and ends with exit code 1 and its own reason, as on a
  // system without OpenGL; the page adds what to do.
  const webGl = hasWebGl(document);
  root.Module = {
    canvas: canvas,
    arguments: query.getAll('arg'),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => {
      if (status.dataset.state !== 'ended') say('The program stopped: ' + what, 'ended');
    },
    monitorRunDependencies: (left) => {
      if (left) waitingFor = 'the program\'s code and its threads (' + program + '.wasm, ' + program + '.worker.js)';
    },
    preRun: [() => {
      started = true;
      say('Running', 'running');
    }],
    endNote: (code) => (code !== 0 && !webGl
      ? 'This browser gives the page no WebGL: switch on hardware acceleration (or WebGL) in its settings, ' +
        'or use another browser.'
      : ''),
  };
  canvas.focus();
  waitingFor = 'the program\'s script (' + program + '.js)';
  const script = document.createElement('script');
  script.src = program + '.js';
  script.onload = () => {
    if (!started) waitingFor = 'the program\'s code and its threads (' + program + '.wasm, ' + program + '.worker.js)';
  };
  script.onerror = () => say('Cannot load ' + program + '.js: the server did not give it.', 'unavailable');
  // The program's threads take its script from the page rather than each fetching it: WebKit lets the
  // service worker answer the fetches of only one of them, so offline the others found nothing.
  fetch(script.src).then((response) => (response.ok ? response.blob() : null)).catch(() => null).then((blob) => {
    if (blob) root.Module.mainScriptUrlOrBlob = blob;
    document.body.appendChild(script);
  });
})(typeof window === 'object' ? window : globalThis);
