// The page's side of the web backend, linked into the program's loader (an Emscripten JS library): the
// canvas and its WebGL context (also when the browser takes it away and gives it back), the canvas's
// keys, the message-box dialog, full screen, the title and the end shown in the page. Runs on the page's main thread, the window thread; the dialog and the end may be
// asked for from any thread and are handed to the main thread without the asker waiting there.
// The page's elements (packaging/web/index.html): canvas#screen, p#status, dialog#message-box with
// #message-box-caption, #message-box-text and #message-box-buttons, button#run-again.

mergeInto(LibraryManager.library, {
  $ZantrelPage__deps: ['$GLUT', '$Browser', '$PThread'],
  $ZantrelPage: {
    canvas: null,
    context: null,
    boxes: [],       // dialogs asked for and not yet shown: {id, text, caption, style}
    shownBox: null,  // the dialog on the page now
    ended: false,
    wantFullScreen: false,
    contextLostTimer: 0,
    contextLostSaid: false, // the status line says that the context has not come back

    element: function(id) { return document.getElementById(id); },

    // The runtime's text is bytes, one character each (as the window title and the boxes of the other
    // systems show them), not UTF-8.
    bytesText: function(pointer) {
      var text = '';
      for (var i = pointer; HEAPU8[i]; ++i) text += String.fromCharCode(HEAPU8[i]);
      return text;
    },

    // Hands one DOM key event to the key watch; keeps the browser's action away from keys the runtime uses.
    key: function(event, press) {
      if (ZantrelPage.ended) return;
      var flags = (press ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                  (event.getModifierState('NumLock') ? 4 : 0) | (event.getModifierState('CapsLock') ? 8 : 0) |
                  (event.getModifierState('ScrollLock') ? 16 : 0);
      var top = stackSave();
      var used = Module['_zantrel_web_key_event'](allocateUTF8OnStack(event.code || ''),
                                                  allocateUTF8OnStack(event.key || ''), flags);
      stackRestore(top);
      if (used) event.preventDefault();
    },

    tap: function() {
      var top = stackSave();
      var code = allocateUTF8OnStack('Space'), key = allocateUTF8OnStack(' ');
      Module['_zantrel_web_key_event'](code, key, 1);
      Module['_zantrel_web_key_event'](code, key, 0);
      stackRestore(top);
    },

    // Shows the next dialog asked for, if none is showing.
    showNextBox: function() {
      if (ZantrelPage.shownBox || ZantrelPage.ended || !ZantrelPage.boxes.length) return;
      var box = ZantrelPage.shownBox = ZantrelPage.boxes.shift();
      var dialog = ZantrelPage.element('message-box');
      ZantrelPage.element('message-box-caption').textContent = box.caption;
      ZantrelPage.element('message-box-text').textContent = box.text;
      var buttons = ZantrelPage.element('message-box-buttons');
      buttons.textContent = '';
      var yesNo = (box.style & 0xF) == 4;
      var choices = yesNo ? [['Yes', 6], ['No', 7]] : [['OK', 1]];
      var first = null;
      choices.forEach(function(choice, i) {
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = choice[0];
        button.dataset.answer = choice[1];
        if (i == 0) { button.dataset.default = 'true'; first = button; }
        button.addEventListener('click', function() { ZantrelPage.answerBox(choice[1]); });
        buttons.appendChild(button);
      });
      dialog.dataset.style = box.style;
      if (dialog.showModal) dialog.showModal(); else dialog.setAttribute('open', '');
      first.focus();
    },

    answerBox: function(answer) {
      var box = ZantrelPage.shownBox;
      if (!box) return;
      ZantrelPage.shownBox = null;
      var dialog = ZantrelPage.element('message-box');
      if (dialog.close) dialog.close(); else dialog.removeAttribute('open');
      ZantrelPage.canvas.focus();
      Module['_zantrel_web_box_answered'](box.id, answer);
      ZantrelPage.showNextBox();
    },

    // Return answers the focused button (the default one unless another was chosen), Y and N answer Yes
    // and No, Escape No (OK in a box of one button).
    boxKey: function(event) {
      var box = ZantrelPage.shownBox;
      if (!box) return;
      var yesNo = (box.style & 0xF) == 4;
      var answer = 0;
      if (event.key == 'Enter') {
        var focused = document.activeElement;
        answer = focused && focused.dataset && focused.dataset.answer ? +focused.dataset.answer : (yesNo ? 6 : 1);
      } else if (event.key == 'Escape') {
        answer = yesNo ? 7 : 1;
      } else if (yesNo && (event.key == 'y' || event.key == 'Y')) {
        answer = 6;
      } else if (yesNo && (event.key == 'n' || event.key == 'N')) {
        answer = 7;
      }
      if (!answer) return;
      event.preventDefault();
      event.stopPropagation();
      ZantrelPage.answerBox(answer);
    },

    // In full screen the canvas's backing store is the device pixels it covers: its laid-out size (in
    // CSS pixels, fractional where the ratio is) times devicePixelRatio, else the screen's.
    fullScreenResized: function() {
      var canvas = ZantrelPage.canvas;
      if (document.fullscreenElement !== canvas) return;
      var ratio = window.devicePixelRatio || 1;
      var box = canvas.getBoundingClientRect();
      var width = Math.round((box.width || screen.width) * ratio);
      var height = Math.round((box.height || screen.height) * ratio);
      if (canvas.width != width || canvas.height != height) Browser.setCanvasSize(width, height);
    },

    // Every runtime thread stops, no callback of the window library runs again and no box stays: what
    // both ends of the program share. The canvas keeps its last picture.
    halt: function() {
      ZantrelPage.ended = true;
      // The window library's key, mouse and resize listeners stay on the page and would go on calling
      // into the runtime; a worker stopped below may have held the allocator's lock or another, and the
      // page's thread would then wait for it for ever (a key's release after the end hung Firefox so).
      GLUT.idleFunc = GLUT.displayFunc = GLUT.reshapeFunc = null;
      GLUT.keyboardFunc = GLUT.keyboardUpFunc = GLUT.specialFunc = GLUT.specialUpFunc = null;
      GLUT.mouseFunc = GLUT.motionFunc = GLUT.passiveMotionFunc = null;
      ABORT = true;
      ZantrelPage.boxes = [];
      if (ZantrelPage.shownBox) {
        ZantrelPage.shownBox = null;
        var dialog = ZantrelPage.element('message-box');
        if (dialog.close) dialog.close(); else dialog.removeAttribute('open');
      }
      // Each worker is stopped where it stands and nothing of its thread goes back to the allocator.
      // Emscripten's own teardown (terminateAllThreads) frees every running thread's stack before it
      // stops the worker, and a worker goes on for a moment even after terminate() returns: a thread still
      // writing on a stack the allocator had taken back would corrupt the heap the page goes on using.
      // Nothing runs in that memory afterwards, so it stays as it is.
      var workers = PThread.runningWorkers.concat(PThread.unusedWorkers);
      PThread.runningWorkers = [];
      PThread.unusedWorkers = [];
      workers.forEach(function(worker) {
        worker.onmessage = null;
        worker.onerror = null;
      });
      // Stopped only once this thread has left the runtime's code. The end comes as a call handed over
      // from a worker, and the code that ran it takes the hand-over queue's lock again as soon as it
      // returns, then gives the call's memory back to the allocator; a call made while this thread waited
      // for a lock runs inside that wait, which goes on waiting after it. Every worker takes the same
      // queue lock in each slice of its sleeps and waits: one stopped while it held that lock, or the
      // allocator's, would leave this thread waiting for it for good, and with it every page of the
      // browser's process that shares this thread. From the next task on, nothing here enters the
      // runtime again.
      setTimeout(function() {
        workers.forEach(function(worker) { worker.terminate(); });
      }, 0);
    },

    // The browser took the canvas's context away. Its default would keep it away for good; prevented,
    // the browser gives it back when it can. Until then the program goes on unseen; a context still away
    // after 5 s is told in the status line.
    contextLost: function(event) {
      event.preventDefault();
      if (ZantrelPage.ended) return;
      Module['_zantrel_web_gl_context_lost']();
      clearTimeout(ZantrelPage.contextLostTimer);
      ZantrelPage.contextLostTimer = setTimeout(function() {
        var status = ZantrelPage.element('status');
        if (ZantrelPage.ended || !status) return;
        ZantrelPage.contextLostSaid = true;
        status.dataset.context = 'lost';
        status.textContent = 'Running \u2014 the browser took the screen\'s WebGL context away and has not ' +
                             'given it back: the program goes on, unseen, and ends as usual';
      }, 5000);
    },

    // The context is back, empty: the runtime, told, has the GL layer make its own part again
    // (zantrel_web_gl_layer_restore) and makes its own objects again at its next redraw.
    contextRestored: function() {
      clearTimeout(ZantrelPage.contextLostTimer);
      var status = ZantrelPage.element('status');
      if (ZantrelPage.contextLostSaid && !ZantrelPage.ended && status) {
        status.textContent = 'Running';
        delete status.dataset.context;
      }
      ZantrelPage.contextLostSaid = false;
      if (!ZantrelPage.ended) Module['_zantrel_web_gl_context_restored']();
    },

    // The program cannot go on (a thread trapped): stopped like an end, with no exit code to give.
    stopped: function(what) {
      ZantrelPage.halt();
      var status = ZantrelPage.element('status');
      status.dataset.state = 'stopped';
      status.textContent = 'The program stopped: ' + what;
      var again = ZantrelPage.element('run-again');
      if (again) again.hidden = false;
    },

    // The canvas in full screen or back: its backing store the screen's device pixels, or the frame's
    // size, which the window layer then asks for itself; the reshape tells the runtime either way.
    fullScreenChanged: function() {
      if (ZantrelPage.ended) return;
      var canvas = ZantrelPage.canvas;
      var inFullScreen = document.fullscreenElement === canvas;
      if (inFullScreen) {
        ZantrelPage.fullScreenResized();
      } else if (ZantrelPage.wantFullScreen) {
        // The browser left full screen on its own (Escape): the runtime follows.
        ZantrelPage.wantFullScreen = false;
        Module['_zantrel_web_full_screen_left']();
      }
    },
  },

  zantrel_web_canvas_prepare__deps: ['$ZantrelPage'],
  zantrel_web_canvas_prepare: function() {
    if (ZantrelPage.context) return 1;
    var canvas = ZantrelPage.canvas = Module['canvas'] || document.getElementById('screen');
    // The attributes the window library asks for, and the pixels kept after each frame so that the page
    // (and its tests) can read the picture back at any moment; the library then finds this context.
    var attributes = {alpha: false, depth: true, stencil: false, antialias: false, preserveDrawingBuffer: true};
    try {
      ZantrelPage.context = canvas.getContext('webgl', attributes);
    } catch (e) {
      ZantrelPage.context = null;
    }
    return ZantrelPage.context ? 1 : 0;
  },

  // The window library's window: the canvas's context (made as zantrel_web_canvas_prepare made it), and
  // the title it is created with as the page's title.
  glutCreateWindow__deps: ['$ZantrelPage', '$Browser', 'zantrel_web_set_title', 'zantrel_web_canvas_prepare'],
  glutCreateWindow: function(name) {
    if (!_zantrel_web_canvas_prepare()) return 0;
    Module.ctx = Browser.createContext(ZantrelPage.canvas, true, true,
                                       {alpha: false, depth: true, stencil: false, antialias: false});
    if (!Module.ctx) return 0;
    _zantrel_web_set_title(name);
    ZantrelPage.canvas.addEventListener('webglcontextlost', ZantrelPage.contextLost);
    ZantrelPage.canvas.addEventListener('webglcontextrestored', ZantrelPage.contextRestored);
    return 1;
  },

  zantrel_web_keys_start__deps: ['$ZantrelPage'],
  zantrel_web_keys_start: function() {
    var canvas = ZantrelPage.canvas;
    // The window library listens on the whole window and would keep every key from the page; the
    // canvas's own listeners take its place.
    window.removeEventListener('keydown', GLUT.onKeydown, true);
    window.removeEventListener('keyup', GLUT.onKeyup, true);
    canvas.addEventListener('keydown', function(event) { ZantrelPage.key(event, true); });
    canvas.addEventListener('keyup', function(event) { ZantrelPage.key(event, false); });
    canvas.addEventListener('blur', function() {
      if (!ZantrelPage.ended) Module['_zantrel_web_keys_released']();
    });
    // Phones and tablets have no keyboard: a click or tap on the canvas is a key press.
    canvas.addEventListener('pointerdown', function(event) {
      event.preventDefault();
      canvas.focus();
      if (!ZantrelPage.ended) ZantrelPage.tap();
    });
    var dialog = ZantrelPage.element('message-box');
    dialog.addEventListener('keydown', ZantrelPage.boxKey);
    // Escape on a modal dialog asks the browser to close it: the box answers instead.
    dialog.addEventListener('cancel', function(event) { event.preventDefault(); });
    document.addEventListener('fullscreenchange', ZantrelPage.fullScreenChanged);
    window.addEventListener('resize', ZantrelPage.fullScreenResized);
    // A thread that traps ends with an uncaught error on the page: an integer division fault is the
    // arithmetic-fault signal of other systems and goes to its handler; anything else stops the program
    // with the browser's account of it.
    window.addEventListener('error', function(event) {
      if (ZantrelPage.ended) return;
      var what = String(event.message || event.error || '');
      if (/RuntimeError: (divide by zero|integer overflow|remainder by zero)/.test(what) &&
          Module['_zantrel_web_arithmetic_fault']())
        return;
      if (/RuntimeError|Aborted/.test(what)) ZantrelPage.stopped(what);
    });
    window.addEventListener('pagehide', function() {
      if (!ZantrelPage.ended) Module['_zantrel_web_close_requested']();
    });
    canvas.focus();
  },

  // What the GL layer keeps of a context that was lost (the fixed-function emulation's shader programs
  // and vertex buffers, the bound objects' names, the extensions), made anew for the context given back.
  zantrel_web_gl_layer_restore__deps: ['$GL', '$GLImmediate'],
  zantrel_web_gl_layer_restore: function() {
    var context = GL.currentContext;
    if (!context) return;
    context.initExtensionsDone = false;
    GL.initExtensions(context);
    GL.currArrayBuffer = 0;
    GL.currElementArrayBuffer = 0;
    GL.currProgram = 0;
    if (!GLImmediate.initted) return;
    GLImmediate.rendererCache = GLImmediate.MapTreeLib.create();
    GLImmediate.currentRenderer = null;
    GLImmediate.lastRenderer = null;
    GLImmediate.lastArrayBuffer = null;
    GLImmediate.lastProgram = null;
    GLImmediate.fixedFunctionProgram = 0;
    GLImmediate.matricesModified = true;
    GL.generateTempBuffers(true, context);
  },

  zantrel_web_set_title__deps: ['$ZantrelPage'],
  zantrel_web_set_title: function(title) {
    document.title = ZantrelPage.bytesText(title);
  },

  zantrel_web_full_screen__deps: ['$ZantrelPage'],
  zantrel_web_full_screen: function(on) {
    var canvas = ZantrelPage.canvas;
    ZantrelPage.wantFullScreen = !!on;
    if (on) {
      if (document.fullscreenElement !== canvas && canvas.requestFullscreen)
        canvas.requestFullscreen().catch(function() {
          // Refused (no user gesture, or the browser has none): the runtime goes back to the window.
          if (ZantrelPage.wantFullScreen && !ZantrelPage.ended) {
            ZantrelPage.wantFullScreen = false;
            Module['_zantrel_web_full_screen_left']();
          }
        });
    } else if (document.fullscreenElement) {
      document.exitFullscreen().catch(function() {});
    }
  },

  zantrel_web_screen_width: function() { return Math.round(screen.width * (window.devicePixelRatio || 1)); },
  zantrel_web_screen_height: function() { return Math.round(screen.height * (window.devicePixelRatio || 1)); },

  zantrel_web_show_box__proxy: 'async',
  zantrel_web_show_box__deps: ['$ZantrelPage'],
  zantrel_web_show_box: function(id, text, caption, style) {
    ZantrelPage.boxes.push({id: id, text: ZantrelPage.bytesText(text), caption: ZantrelPage.bytesText(caption),
                            style: style});
    ZantrelPage.showNextBox();
  },

  zantrel_web_end__proxy: 'async',
  zantrel_web_end__deps: ['$ZantrelPage'],
  zantrel_web_end: function(code, line) {
    if (ZantrelPage.ended) return;
    var text = line ? UTF8ToString(line).trim() : '';
    ZantrelPage.halt();
    clearTimeout(ZantrelPage.contextLostTimer);
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
    // The page may add what to do about an end it can explain (a browser without WebGL, say).
    var note = typeof Module['endNote'] == 'function' ? Module['endNote'](code) : '';
    if (note) text = (text ? text.replace(/[^.!?:]$/, '$&.') + ' ' : '') + note;
    var status = ZantrelPage.element('status');
    status.dataset.exitCode = code;
    status.dataset.state = 'ended';
    status.textContent = (text ? text + ' \u2014 ' : '') + 'The program has ended, exit code ' + code;
    var again = ZantrelPage.element('run-again');
    if (again) again.hidden = false;
  },
});
