// The three browsers the page is tested in, as a user has them: Debian's Chromium, headless, with WebGL
// from its software renderer, Debian's Firefox ESR in a real window on an X display (it gives WebGL
// only there), and Debian's WebKitGTK (MiniBrowser, driven by WebKitWebDriver) in a window on the same
// display. All come from the system, never downloaded; each run gets a fresh, empty profile.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

import { launchWebKit } from './webkit.mjs';

// The screen size the pages see; a full-screen canvas is this big, so its scales are not whole numbers.
export const screenSize = { width: 1280, height: 1024 };

function onPath(names) {
    for (const name of names)
        for (const dir of (process.env.PATH || '').split(delimiter)) {
            const candidate = join(dir, name);
            try {
                accessSync(candidate, constants.X_OK);
                return candidate;
            } catch {}
        }
    return null;
}

function firstExecutable(paths) {
    for (const candidate of paths) {
        try {
            accessSync(candidate, constants.X_OK);
            return candidate;
        } catch {}
    }
    return null;
}

// WebKitGTK's MiniBrowser lives in the library's own folder, not on PATH; the newest API first.
function findMiniBrowser() {
    return process.env.ZANTREL_MINIBROWSER || firstExecutable(
        ['webkitgtk-6.0', 'webkit2gtk-4.1', 'webkit2gtk-4.0'].flatMap((api) =>
            ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib', '/usr/libexec'].map((dir) => `${dir}/${api}/MiniBrowser`)));
}

// A setting names the program; else the usual names are looked for on PATH. For WebKit it is the
// driver (ZANTREL_WEBKIT_DRIVER), which starts the browser (ZANTREL_MINIBROWSER).
export function findBrowser(kind) {
    if (kind === 'chromium') return process.env.ZANTREL_CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);
    if (kind === 'webkit') return process.env.ZANTREL_WEBKIT_DRIVER || onPath(['WebKitWebDriver']);
    return process.env.ZANTREL_FIREFOX || onPath(['firefox-esr', 'firefox']);
}

// JavaScriptCore keeps SharedArrayBuffer from pages unless told otherwise; Safari gives it to
// cross-origin-isolated pages, and this option is how WebKitGTK's MiniBrowser gets the same.
function webKitEnvironment(sharedArrayBuffer) {
    const env = { ...process.env };
    delete env.JSC_useSharedArrayBuffer;
    if (sharedArrayBuffer) env.JSC_useSharedArrayBuffer = '1';
    return env;
}

async function launchWebKitBrowser(sharedArrayBuffer) {
    const driverPath = findBrowser('webkit');
    if (!driverPath) throw new Error('no WebKitWebDriver found (set ZANTREL_WEBKIT_DRIVER)');
    const browserPath = findMiniBrowser();
    if (!browserPath) throw new Error('no WebKitGTK MiniBrowser found (set ZANTREL_MINIBROWSER)');
    if (!process.env.DISPLAY) throw new Error('webkit needs an X display (DISPLAY is not set)');
    const launched = await launchWebKit({ driverPath, browserPath, env: webKitEnvironment(sharedArrayBuffer), windowSize: screenSize });
    return { ...launched, kind: 'webkit', sharedArrayBuffer };
}

// Chromium will not start as root without giving up its sandbox; a normal user keeps it.
const asRoot = process.getuid?.() === 0;

// Launches the browser of `kind` ("chromium", "firefox" or "webkit"); resolves to { browser, kind, pid,
// close }. `args`: more command-line switches (a Chromium without WebGL, say). WebKit is launched with
// SharedArrayBuffer unless `sharedArrayBuffer: false` says otherwise.
export async function launchBrowser(kind, { args: moreArgs = [], sharedArrayBuffer = true } = {}) {
    if (kind === 'webkit') return launchWebKitBrowser(sharedArrayBuffer);
    const executablePath = findBrowser(kind);
    if (!executablePath) throw new Error(`no ${kind} found (set ZANTREL_${kind.toUpperCase()})`);
    const profile = mkdtempSync(join(tmpdir(), `zantrel-web-${kind}-`));
    let browser;
    if (kind === 'chromium') {
        browser = await puppeteer.launch({
            executablePath,
            headless: true,
            userDataDir: profile,
            defaultViewport: null,
            protocolTimeout: 60000,
            args: [
                '--no-first-run',
                '--disable-background-networking',
                '--disable-component-update',
                '--disable-sync',
                // WebGL without a GPU: SwiftShader, which headless Chromium only uses when told to.
                '--use-angle=swiftshader',
                '--enable-unsafe-swiftshader',
                `--window-size=${screenSize.width},${screenSize.height}`,
                ...(asRoot ? ['--no-sandbox'] : []),
                ...moreArgs,
            ],
        });
    } else {
        if (!process.env.DISPLAY) throw new Error('firefox needs an X display (DISPLAY is not set)');
        browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath,
            headless: false,
            userDataDir: profile,
            defaultViewport: null,
            protocolTimeout: 60000,
            args: ['--width', String(screenSize.width), '--height', String(screenSize.height)],
            extraPrefsFirefox: {
                // Full screen at once, without the animation or the notice that covers the page.
                'full-screen-api.transition-duration.enter': '0 0',
                'full-screen-api.transition-duration.leave': '0 0',
                'full-screen-api.warning.timeout': 0,
                'browser.shell.checkDefaultBrowser': false,
            },
        });
    }
    const pid = browser.process()?.pid;
    return {
        browser,
        kind,
        pid,
        close: async () => {
            try {
                await Promise.race([browser.close(), new Promise((r) => setTimeout(r, 15000))]);
            } finally {
                try {
                    browser.process()?.kill('SIGKILL');
                } catch {}
                rmSync(profile, { recursive: true, force: true });
            }
        },
    };
}
