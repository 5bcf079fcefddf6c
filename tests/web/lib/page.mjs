// The page as a test drives it: opening it, its status line and title, full screen, the error dialog,
// and keys and taps given the way a user gives them (the browser's own input, not synthetic events).
import { inPage, sleep } from './util.mjs';

export { inPage };

// The page's parts, by the ids the page gives them.
export const ids = {
    canvas: 'screen',
    status: 'status',
    dialog: 'message-box',
    runAgain: 'run-again',
};

// Polls fn in the page until it gives a truthy value; that value, or null after timeoutMs.
export async function waitInPage(page, fn, timeoutMs, ...args) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await inPage(page, fn, ...args);
        if (value) return value;
        if (Date.now() >= deadline) return null;
        await sleep(20);
    }
}

// A new tab at url (relative to the server's root) once its canvas exists and it is cross-origin
// isolated; the console's errors are kept on page.log for failure messages. `prepare(page)` runs on the
// new tab before it loads the page (a device's viewport, say).
export async function openPage(context, baseUrl, path, timeoutMs = 60000, prepare = null) {
    const page = await context.newPage();
    if (prepare) await prepare(page);
    // A WebKit page keeps its own log, gathered from the page with each evaluation.
    if (page.kind !== 'webkit') {
        page.log = [];
        page.on('console', (message) => {
            // Emscripten's notes that its GL emulation is in use say nothing about this run.
            if (['error', 'warn', 'warning'].includes(message.type()) && !/using emscripten GL/.test(message.text()))
                page.log.push(`${message.type()}: ${message.text()}`);
        });
        page.on('pageerror', (error) => page.log.push(`page error: ${error.message || error}`));
    }
    await page.goto(new URL(path, baseUrl).href, { waitUntil: 'load', timeout: timeoutMs });
    const ready = await waitInPage(
        page,
        (canvas) => self.crossOriginIsolated && !!document.getElementById(canvas),
        timeoutMs,
        ids.canvas,
    );
    if (!ready) {
        const state = await inPage(page, () => ({ isolated: self.crossOriginIsolated, body: document.body?.innerText }));
        throw new Error(`the page did not become ready: ${JSON.stringify(state)}\n${page.log.join('\n')}`);
    }
    return page;
}

export async function closePage(page) {
    try {
        await Promise.race([page.close(), sleep(10000)]);
    } catch {}
}

export const statusText = (page) => inPage(page, (id) => document.getElementById(id)?.textContent ?? '', ids.status);

// The exit code the status line gives once the program ended, else null.
export function exitCodeIn(status) {
    const found = /exit code (\d+)/.exec(status);
    return found ? Number(found[1]) : null;
}

// Waits for the end: { code, ms } with code null when the program did not end within timeoutMs.
export async function waitExit(page, timeoutMs) {
    const start = Date.now();
    for (;;) {
        const code = exitCodeIn(await statusText(page));
        if (code !== null || Date.now() - start >= timeoutMs) return { code, ms: Date.now() - start };
        await sleep(20);
    }
}

// True when the program has not ended within forMs.
export async function stillRunning(page, forMs) {
    return (await waitExit(page, forMs)).code === null;
}

export const title = (page) => inPage(page, () => document.title);
export const fullScreen = (page) => inPage(page, () => document.fullscreenElement !== null);

// Keys by their KeyboardEvent.code names, as the browser's own input delivers them to the focused canvas.
export async function tap(page, key) {
    await page.keyboard.press(key);
}
export async function chord(page, modifiers, key) {
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    await page.keyboard.press(key);
    for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
}
export const controlBreak = (page) => chord(page, ['Control'], 'Pause');

// Clicks the element that fn(...args) finds in the page, as the browser's own pointer would.
export async function clickElement(page, fn, ...args) {
    if (page.kind === 'webkit') return page.clickElement(fn, ...args);
    const handle = await page.evaluateHandle(fn, ...args);
    try {
        await handle.asElement().click();
    } finally {
        await handle.dispose();
    }
}

// A tap at (x, y) in the page's coordinates. WebKitGTK's WebDriver turns touch actions into mouse
// events, so there the touch's two pointer events are dispatched from the page at the element under
// the point (the page's handlers take them like the browser's own). Resolves to null when the
// browser's touch input gave the tap, else a note that says how it came, for the test's output.
export async function touchTap(page, x, y) {
    if (page.kind !== 'webkit') {
        await page.touchscreen.tap(x, y);
        return null;
    }
    const target = await inPage(page, (px, py) => {
        const element = document.elementFromPoint(px, py);
        const init = { bubbles: true, cancelable: true, composed: true, clientX: px, clientY: py, pointerId: 2, pointerType: 'touch', isPrimary: true, button: 0 };
        element.dispatchEvent(new PointerEvent('pointerdown', { ...init, buttons: 1 }));
        element.dispatchEvent(new PointerEvent('pointerup', { ...init, buttons: 0 }));
        return element.id || element.tagName;
    }, x, y);
    return `WebDriver gives this browser no touch input: the tap's pointer events were dispatched from the page on #${target}`;
}

// The canvas's middle, in the page's coordinates.
export async function canvasMiddle(page) {
    return inPage(
        page,
        (id) => {
            const r = document.getElementById(id).getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        },
        ids.canvas,
    );
}
