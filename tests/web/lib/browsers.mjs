// The two browsers the page is tested in, as a user has them: Debian's Chromium, headless, with WebGL
// from its software renderer, and Debian's Firefox ESR in a real window on an X display (it gives WebGL
// only there). Both come from the system, never downloaded; each run gets a fresh, empty profile.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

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

// A setting names the program; else the usual names are looked for on PATH.
export function findBrowser(kind) {
    if (kind === 'chromium') return process.env.ZANTREL_CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);
    return process.env.ZANTREL_FIREFOX || onPath(['firefox-esr', 'firefox']);
}

// Chromium will not start as root without giving up its sandbox; a normal user keeps it.
const asRoot = process.getuid?.() === 0;

// Launches the browser of `kind` ("chromium" or "firefox"); resolves to { browser, kind, pid, close }.
// `args`: more command-line switches (a Chromium without WebGL, say).
export async function launchBrowser(kind, { args: moreArgs = [] } = {}) {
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
