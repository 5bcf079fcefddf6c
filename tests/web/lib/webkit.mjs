// WebKit as the suite drives it: Debian's WebKitGTK MiniBrowser in automation mode on the X display,
// started and driven by WebKitWebDriver over W3C WebDriver (plain HTTP with JSON, spoken here with
// node's own fetch). It offers the scenarios the small part of puppeteer's surface they use: a browser
// with tabs and contexts of their own, and pages that evaluate functions and take the browser's own
// key, mouse and touch input. Runs on the suite's single node thread; it touches only the driver and
// the browser processes it started.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';

import { processesBelow, sleep } from './util.mjs';

const commandTimeoutMs = 90000; // one WebDriver command on a crowded machine
const startTimeoutMs = 30000; // the driver listening, then the browser's session made

// Puppeteer's key names (KeyboardEvent.key or .code, as the scenarios give them) as WebDriver's key
// values, so that the browser's input delivers the same key and code as in the other two browsers.
const namedKeys = {
    Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
    Pause: '\uE00B', Escape: '\uE00C', Space: ' ', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010',
    Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
    Insert: '\uE016', Delete: '\uE017', Meta: '\uE03D', ShiftRight: '\uE050', ControlRight: '\uE051',
    AltRight: '\uE052', MetaRight: '\uE053',
};
for (let n = 1; n <= 12; ++n) namedKeys[`F${n}`] = String.fromCharCode(0xe031 + n - 1);

export function webDriverKey(name) {
    if (name in namedKeys) return namedKeys[name];
    const letter = /^Key([A-Z])$/.exec(name);
    if (letter) return letter[1].toLowerCase();
    const digit = /^Digit(\d)$/.exec(name);
    if (digit) return digit[1];
    if ([...name].length === 1) return name;
    throw new Error(`webkit: no WebDriver key value for "${name}"`);
}

// A WebDriver error as an Error whose message starts with its code ("no such window: ...").
class WebDriverError extends Error {
    constructor(command, value) {
        super(`webkit ${command}: ${value.error}: ${value.message || ''}`.trim());
        this.code = value.error;
    }
}

// A port that was free a moment ago; the driver failing to listen on it is retried with another.
function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// One WebDriver session: commands go out one at a time, because the session's current tab is shared
// state (a page's command first makes its tab the current one).
class Session {
    constructor(base, id, capabilities) {
        this.base = base;
        this.id = id;
        this.capabilities = capabilities;
        this.current = null;
        this.queue = Promise.resolve();
    }

    // Sends one command to the driver; its value, or a WebDriverError.
    async raw(method, path, body) {
        const response = await fetch(`${this.base}/session/${this.id}${path}`, {
            method,
            headers: { 'content-type': 'application/json; charset=utf-8' },
            body: body === undefined ? undefined : JSON.stringify(body),
            signal: AbortSignal.timeout(commandTimeoutMs),
        });
        const reply = await response.json();
        if (!response.ok || (reply.value && reply.value.error)) throw new WebDriverError(`${method} ${path}`, reply.value || {});
        return reply.value;
    }

    // Runs `work` after every command queued before it, in the tab `handle` (none: wherever it is).
    run(handle, work) {
        const step = this.queue.then(async () => {
            if (handle && this.current !== handle) {
                await this.raw('POST', '/window', { handle });
                this.current = handle;
            }
            return work();
        });
        this.queue = step.catch(() => {});
        return step;
    }
}

async function newSession(base, binary, args) {
    const response = await fetch(`${base}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json; charset=utf-8' },
        body: JSON.stringify({
            capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
        }),
        signal: AbortSignal.timeout(startTimeoutMs),
    });
    const reply = await response.json();
    if (!response.ok || reply.value?.error) throw new WebDriverError('new session', reply.value || {});
    return new Session(base, reply.value.sessionId, reply.value.capabilities);
}

// In the page, before the scenario's function: the page's errors and warnings are kept from the first
// look on (a message logged before it is not seen), and handed out with each result.
const logHook = `
    if (!window.__zantrelTestLog) {
        const kept = (window.__zantrelTestLog = []);
        for (const type of ['error', 'warn']) {
            const original = console[type];
            console[type] = function (...parts) {
                kept.push(type + ': ' + parts.map(String).join(' '));
                return original.apply(this, parts);
            };
        }
        addEventListener('error', (e) => kept.push('page error: ' + (e.message || e.error)));
        addEventListener('unhandledrejection', (e) => kept.push('page error: ' + e.reason));
    }
    const takeLog = () => window.__zantrelTestLog.splice(0);`;

// A tab of the browser, with the members of a puppeteer page the suite uses.
class Page {
    constructor(session, handle) {
        this.kind = 'webkit';
        this.session = session;
        this.handle = handle;
        this.log = [];
        this.closed = false;
        this.keyboard = {
            down: (key) => this.keys([{ type: 'keyDown', value: webDriverKey(key) }]),
            up: (key) => this.keys([{ type: 'keyUp', value: webDriverKey(key) }]),
            press: (key) => this.keys([{ type: 'keyDown', value: webDriverKey(key) }, { type: 'keyUp', value: webDriverKey(key) }]),
        };
        this.mouse = { click: (x, y) => this.pointer('mouse', x, y) };
        // WebKitGTK's driver takes touch actions but delivers mouse events (see page.mjs's touchTap).
        this.touchscreen = { tap: (x, y) => this.pointer('touch', x, y) };
    }

    command(method, path, body) {
        if (this.closed) return Promise.reject(new Error('webkit: the page is closed (detached)'));
        return this.session.run(this.handle, () => this.session.raw(method, path, body));
    }

    // Key actions from one keyboard, so a key held down by one call is still down in the next.
    keys(actions) {
        return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    }

    pointer(pointerType, x, y) {
        return this.command('POST', '/actions', {
            actions: [{
                type: 'pointer', id: pointerType, parameters: { pointerType },
                actions: [
                    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 },
                    { type: 'pointerDown', button: 0 },
                    { type: 'pointerUp', button: 0 },
                ],
            }],
        });
    }

    // The window sized so that its viewport is width x height CSS pixels; the rest of puppeteer's
    // viewport (a device's scale, touch) has no WebDriver form and is left as it is.
    async setViewport({ width, height }) {
        const inner = await this.evaluate(() => ({ width: innerWidth, height: innerHeight }));
        const outer = await this.command('GET', '/window/rect');
        await this.command('POST', '/window/rect', {
            width: width + outer.width - inner.width,
            height: height + outer.height - inner.height,
        });
    }

    // Loads url and waits for its load event.
    goto(url) {
        return this.command('POST', '/url', { url });
    }

    // fn(...args) in the page, awaited there; its JSON-able result. The page's log comes along.
    async evaluate(fn, ...args) {
        const script = `${logHook}
            return Promise.resolve((${fn}).apply(null, arguments)).then(
                (value) => ({ value, log: takeLog() }),
                (error) => ({ error: String(error && error.stack || error), log: takeLog() }));`;
        const reply = await this.command('POST', '/execute/sync', { script, args });
        // Emscripten's notes that its GL emulation is in use say nothing about this run.
        this.log.push(...reply.log.filter((line) => !/using emscripten GL/.test(line)));
        if (reply.error !== undefined) throw new Error(`webkit evaluate: ${reply.error}`);
        return reply.value;
    }

    // Clicks, as WebDriver's element click does, the element that fn(...args) gives in the page.
    async clickElement(fn, ...args) {
        const found = await this.command('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
        const reference = found && Object.values(found)[0];
        if (!reference) throw new Error('webkit: no element to click');
        await this.command('POST', `/element/${reference}/click`, {});
    }

    async close() {
        if (this.closed) return;
        await this.command('DELETE', '/window');
        this.closed = true;
        if (this.session.current === this.handle) this.session.current = null;
    }
}

// A running browser: the driver, its session and the first tab, which stays open (the session ends
// with its last tab) and blank.
class Browser {
    constructor(launch, driver, session, home, windowSize) {
        this.launch = launch;
        this.windowSize = windowSize;
        this.driver = driver;
        this.session = session;
        this.home = home;
    }

    async version() {
        return `${this.session.capabilities.browserName} ${this.session.capabilities.browserVersion}`;
    }

    // A page of its own is a window of its own: MiniBrowser leaves a new tab behind the current one,
    // hidden, where the page's animation frames never come. Opened from the first window, because the
    // current one may just have been closed.
    async newPage() {
        const { handle } = await this.session.run(this.home, () => this.session.raw('POST', '/window/new', { type: 'window' }));
        const page = new Page(this.session, handle);
        if (this.windowSize) await page.command('POST', '/window/rect', { x: 0, y: 0, ...this.windowSize });
        return page;
    }

    // A context of its own is a second browser, with the same options: one WebKitWebDriver session
    // is one browser, and each starts without stored data.
    async createBrowserContext() {
        const other = await this.launch();
        return { newPage: () => other.browser.newPage(), close: () => other.close() };
    }
}

// Ends the driver's processes that are still there, by the ids seen while they ran, and only those
// that are still WebKit's (an id given to some other process meanwhile is left alone).
function endProcesses(pids) {
    for (const pid of pids) {
        try {
            if (!/^(MiniBrowser|WebKit)/.test(readFileSync(`/proc/${pid}/comm`, 'utf8'))) continue;
            process.kill(pid, 'SIGKILL');
        } catch {} // ended with its session
    }
}

// Starts WebKitWebDriver (driverPath) and through it the browser (browserPath) with the environment
// `env`; resolves to { browser, pid (the driver's: the browser's processes are below it), close }.
export async function launchWebKit({ driverPath, browserPath, env, windowSize }) {
    const launch = () => launchWebKit({ driverPath, browserPath, env, windowSize });
    let lastFailure = '';
    for (let attempt = 0; attempt < 3; ++attempt) {
        const port = await freePort();
        const driver = spawn(driverPath, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let said = '';
        const keep = (chunk) => (said = (said + chunk).slice(-4000));
        driver.stdout.on('data', keep);
        driver.stderr.on('data', keep);
        const endDriver = () => driver.kill('SIGKILL');
        process.once('exit', endDriver);
        const base = `http://127.0.0.1:${port}`;
        let session = null;
        try {
            const deadline = Date.now() + startTimeoutMs;
            for (;;) {
                if (driver.exitCode !== null || driver.signalCode !== null) throw new Error(`WebKitWebDriver ended: ${said}`);
                try {
                    const status = await fetch(`${base}/status`, { signal: AbortSignal.timeout(2000) });
                    if (status.ok) break;
                } catch {}
                if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not listen on ${port}: ${said}`);
                await sleep(50);
            }
            session = await newSession(base, browserPath, ['--automation']);
            await session.raw('POST', '/timeouts', { script: commandTimeoutMs, pageLoad: 60000 });
            if (windowSize) await session.raw('POST', '/window/rect', { x: 0, y: 0, ...windowSize });
            const home = await session.raw('GET', '/window');
            session.current = home;
            const browser = new Browser(launch, driver, session, home, windowSize);
            const close = async () => {
                const below = processesBelow(driver.pid);
                try {
                    await Promise.race([session.raw('DELETE', ''), sleep(15000)]);
                } catch {}
                endDriver();
                process.off('exit', endDriver);
                endProcesses(below);
            };
            return { browser, pid: driver.pid, close };
        } catch (error) {
            lastFailure = String(error.message || error);
            const below = processesBelow(driver.pid);
            endDriver();
            process.off('exit', endDriver);
            endProcesses(below);
        }
    }
    throw new Error(`webkit did not start: ${lastFailure}`);
}
