// The page's end (runtime/platform/web/web_page.js), run under node on the page's own library with a
// stand-in of the page, its runtime and its workers: the workers are stopped only after the call that
// brought the end has returned, and nothing of the page calls into the runtime once it has ended.
//   node --test tests/web/units/page_end.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const library = readFileSync(fileURLToPath(new URL('../../../runtime/platform/web/web_page.js', import.meta.url)), 'utf8');

// An element or window that keeps its listeners, so that a test can fire them.
function eventTarget(extra = {}) {
    const listeners = [];
    return {
        listeners,
        addEventListener: (type, fn) => listeners.push({ type, fn }),
        removeEventListener: (type, fn) => {
            const at = listeners.findIndex((l) => l.type === type && l.fn === fn);
            if (at >= 0) listeners.splice(at, 1);
        },
        dataset: {},
        ...extra,
    };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// The library loaded as Emscripten links it: each `$Name` a global of that name, each function a global
// with a leading underscore, in a context of its own whose runtime records every call made into it.
function loadPage() {
    const intoRuntime = [];
    const worker = (name) => ({ name, terminated: 0, onmessage() {}, onerror() {}, terminate() { this.terminated++; } });
    const status = eventTarget({ textContent: 'Running' });
    const dialog = eventTarget({ open: false, close() { this.open = false; } });
    const refusals = [];
    const canvas = eventTarget({
        width: 640, height: 200,
        focus() {},
        getContext: () => ({}),
        getBoundingClientRect: () => ({ width: 640, height: 200 }),
        requestFullscreen: () => new Promise((_, reject) => refusals.push(reject)),
    });
    const elements = { screen: canvas, status, 'message-box': dialog, 'run-again': { hidden: true } };
    const page = {
        document: eventTarget({
            getElementById: (id) => elements[id] ?? eventTarget({ textContent: '' }),
            createElement: () => eventTarget(),
            fullscreenElement: null,
            exitFullscreen: () => Promise.resolve(),
        }),
        window: eventTarget(),
        screen: { width: 1280, height: 1024 },
        devicePixelRatio: 1,
        setTimeout, clearTimeout,
        ABORT: false,
        HEAPU8: new Uint8Array(16),
        UTF8ToString: () => '',
        stackSave: () => 0, stackRestore() {}, allocateUTF8OnStack: () => 0,
        GLUT: { onKeydown() {}, onKeyup() {} },
        Browser: { createContext: () => ({}), setCanvasSize() {} },
        PThread: { runningWorkers: [worker('program'), worker('housekeeping'), worker('timer')], unusedWorkers: [worker('spare')] },
        Module: new Proxy({ canvas }, {
            get: (target, key) => (typeof key === 'string' && key.startsWith('_')
                ? (...args) => { intoRuntime.push(key); return 0; }
                : target[key]),
        }),
        LibraryManager: { library: {} },
    };
    page.mergeInto = (_, parts) => {
        for (const [key, value] of Object.entries(parts)) {
            if (key.includes('__')) continue;
            page[key.startsWith('$') ? key.slice(1) : `_${key}`] = value;
        }
    };
    const context = vm.createContext(page);
    vm.runInContext(library, context);
    const workers = [...page.PThread.runningWorkers, ...page.PThread.unusedWorkers];
    return { page, canvas, status, refusals, workers, intoRuntime };
}

test('page_end: the workers are stopped only after the call that brought the end has returned', async () => {
    const ends = [
        { how: 'the program\'s end', end: (p) => p._zantrel_web_end(3, 0), says: /exit code 3/ },
        { how: 'a thread that trapped', end: (p) => p.ZantrelPage.stopped('RuntimeError: unreachable'), says: /stopped: RuntimeError/ },
    ];
    for (const { how, end, says } of ends) {
        const { page, status, workers } = loadPage();
        end(page);
        // The runtime's code that ran the end takes its queue's lock and the allocator's again after it:
        // a worker stopped now could be holding either.
        assert.deepEqual(workers.map((w) => w.terminated), [0, 0, 0, 0], `${how}: no worker stopped within the call`);
        assert.ok(workers.every((w) => w.onmessage === null && w.onerror === null), `${how}: no worker's message reaches the runtime`);
        assert.match(status.textContent, says, `${how}: the status line says so at once`);
        assert.equal(page.ABORT, true, `${how}: the runtime's callbacks are off`);
        await tick();
        assert.deepEqual(workers.map((w) => w.terminated), [1, 1, 1, 1], `${how}: every worker, running or spare, stopped once after it`);
        assert.deepEqual([page.PThread.runningWorkers.length, page.PThread.unusedWorkers.length], [0, 0], `${how}: none left to the runtime`);
    }
});

test('page_end: once the program has ended nothing of the page calls into the runtime', async () => {
    const { page, canvas, refusals, intoRuntime } = loadPage();
    page._glutCreateWindow(0);
    page._zantrel_web_keys_start();
    page._zantrel_web_full_screen(1);
    assert.equal(refusals.length, 1, 'full screen asked for');
    const before = intoRuntime.length;
    page._zantrel_web_end(0, 0);
    await tick();

    const key = { code: 'KeyA', key: 'a', ctrlKey: false, getModifierState: () => false, preventDefault() {}, stopPropagation() {} };
    const events = {
        keydown: key, keyup: key, blur: {}, pointerdown: { preventDefault() {} }, cancel: { preventDefault() {} },
        webglcontextlost: { preventDefault() {} }, webglcontextrestored: {}, fullscreenchange: {}, resize: {},
        error: { message: 'RuntimeError: divide by zero' }, pagehide: {},
    };
    const targets = [canvas, page.document, page.window, page.document.getElementById('message-box')];
    const fired = new Set();
    for (const target of targets)
        for (const { type, fn } of target.listeners) {
            assert.ok(type in events, `an event this test does not fire: ${type}`);
            fn(events[type]);
            fired.add(type);
        }
    for (const type of ['keydown', 'keyup', 'blur', 'pointerdown', 'webglcontextlost', 'webglcontextrestored', 'fullscreenchange', 'error', 'pagehide'])
        assert.ok(fired.has(type), `the page listens for ${type}`);
    // The browser refuses the full screen asked for before the end.
    refusals[0](new Error('refused'));
    await tick();
    page.ZantrelPage.answerBox(6);
    assert.deepEqual(intoRuntime.slice(before), [], 'calls into the runtime after the end');
});
