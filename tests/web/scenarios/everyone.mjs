// The page for everyone who opens the link: the whole screen in view on phones, tablets and desktops, a
// WebGL context the browser takes away and gives back, a tab hidden behind another, and one clear line
// where a browser falls short. Written with the page's, the screen's and the viewport's helpers only.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser } from '../lib/browsers.mjs';
import { canvasMiddle, closePage, ids, inPage, openPage, statusText, stillRunning, tap, waitExit, waitInPage } from '../lib/page.mjs';
import { grabCanvas, readRows, sleep, steadyRows, waitSteadyRows } from '../lib/screen.mjs';
import { serveFolder } from '../lib/server.mjs';
import {
    contextLost, devices, hideBehindAnotherTab, inside, loseContext, placement, smallWindow, useDevice,
} from '../lib/viewport.mjs';

// An address of this machine that is not loopback, or null.
function outsideAddress() {
    for (const list of Object.values(networkInterfaces()))
        for (const entry of list ?? [])
            if (entry.family === 'IPv4' && !entry.internal) return entry.address;
    return null;
}

// The screen's place on the page: wholly in the viewport, nothing to scroll, the status line and the
// line about the page in view; shown at the largest whole scale of device pixels that fits the room
// beside them, or (only where one CSS pixel per screen pixel does not fit) shrunk to fit, aspect kept.
export function expectFitted(where, p, atLeast = 1) {
    const seen = JSON.stringify(p);
    assert.deepEqual(p.backing, { width: 640, height: 200 }, `${where}: the backing store is the screen's size`);
    assert.ok(inside(p.canvas, p.viewport), `${where}: the screen lies wholly inside the viewport: ${seen}`);
    assert.ok(p.scroll.width <= p.viewport.width, `${where}: no sideways scroll: ${seen}`);
    assert.ok(p.scroll.height <= p.viewport.height, `${where}: no scroll up and down: ${seen}`);
    assert.ok(inside(p.status, p.viewport), `${where}: the status line in view: ${seen}`);
    assert.ok(inside(p.about, p.viewport), `${where}: the line about the page in view: ${seen}`);
    if (p.runAgain) assert.ok(inside(p.runAgain, p.viewport), `${where}: Run again in view: ${seen}`);
    assert.ok(Math.abs(p.canvas.width / p.canvas.height - 640 / 200) < 0.02, `${where}: the aspect kept: ${seen}`);
    const middle = (p.canvas.left + p.canvas.right) / 2;
    assert.ok(Math.abs(middle - p.viewport.width / 2) <= 1, `${where}: centred: ${seen}`);
    const fitsOnce = 640 <= p.room.width + 0.5 && 200 <= p.room.height + 0.5;
    if (fitsOnce) {
        const device = Math.round(p.canvas.width * p.ratio);
        const scale = device / 640;
        assert.ok(Number.isInteger(scale) && scale >= p.ratio, `${where}: a whole number of device pixels per screen pixel, seen ${device} for 640: ${seen}`);
        assert.ok((scale + 1) * 640 / p.ratio > p.room.width + 0.5 || (scale + 1) * 200 / p.ratio > p.room.height + 0.5,
                  `${where}: the largest whole scale that fits (${scale} shown): ${seen}`);
        assert.ok(scale / p.ratio >= atLeast, `${where}: at least ${atLeast}x: ${seen}`);
    } else {
        assert.ok(p.canvas.width >= p.room.width - 1 || p.canvas.height >= p.room.height - 1, `${where}: shrunk to the room, no smaller: ${seen}`);
    }
}

// A tap where touch input is, else a click: the page takes either as the key.
async function touch(page, kindOfDevice) {
    const middle = await canvasMiddle(page);
    if (kindOfDevice.touch) await page.touchscreen.tap(middle.x, middle.y);
    else await page.mouse.click(middle.x, middle.y);
}

export function everyoneScenarios(session, it, h) {
    const { expectResultScreen, resultShown, promptShown, measuringRun, measurementLimitMs, endLimitMs } = h;

    it('the whole screen lies in the viewport on phones, tablets and desktops, and a tap answers both key waits', async () => {
        const sizes = session.kind === 'chromium' ? devices : [smallWindow];
        for (const device of sizes) {
            const fresh = await openPage(session.browser, session.url, 'index.html', 60000, (p) => useDevice(p, device));
            try {
                const rows = await waitSteadyRows(fresh, resultShown, measurementLimitMs);
                assert.ok(rows.length, `${device.name}: no result; status "${await statusText(fresh)}"`);
                expectResultScreen(rows, false, device.name);
                const p = await placement(fresh);
                expectFitted(device.name, p, device.atLeast);
                if (device.touch) assert.match(p.aboutText, /tap on the screen is the key/, `${device.name}: the line says that a tap is the key`);
                await touch(fresh, device);
                assert.ok((await waitSteadyRows(fresh, promptShown, endLimitMs)).length, `${device.name}: a tap brought no prompt`);
                await touch(fresh, device);
                const ended = await waitExit(fresh, endLimitMs);
                assert.equal(ended.code, 0, `${device.name}: the exit code; status "${await statusText(fresh)}"`);
                expectFitted(`${device.name}, ended`, await placement(fresh), device.atLeast);
                console.log(`  ${device.name}: shown ${Math.round(p.canvas.width)} x ${Math.round(p.canvas.height)} CSS px, exit code 0`);
            } finally {
                await closePage(fresh);
            }
        }
    });

    it('turning a phone or resizing the window fits the screen again', async () => {
        const device = session.kind === 'chromium' ? devices[0] : smallWindow;
        const page = await openPage(session.browser, session.url, 'index.html', 60000, (p) => useDevice(p, device));
        try {
            assert.ok((await waitSteadyRows(page, resultShown, measurementLimitMs)).length, 'no result');
            const turned = { ...device, width: device.height, height: device.width, name: `${device.name}, turned` };
            if (session.kind !== 'chromium') Object.assign(turned, { width: 500, height: 420, name: 'the window made narrower than the screen' });
            const before = await placement(page);
            await useDevice(page, turned);
            const fitted = await waitInPage(page, (w) => Math.abs(document.getElementById('screen').getBoundingClientRect().width - w) > 1, endLimitMs, before.canvas.width);
            assert.ok(fitted, `${turned.name}: the screen's size follows the viewport: ${JSON.stringify(await placement(page))}`);
            await sleep(100);
            expectFitted(turned.name, await placement(page));
            expectResultScreen(await steadyRows(page), false, turned.name);
            assert.ok(await stillRunning(page, 200), 'a new size is no key');
        } finally {
            await closePage(page);
        }
    });

    it('a WebGL context lost and given back during the measurement and at the prompt shows the current screen again', async () => {
        const run = await measuringRun(session);
        // (A measurement over before the test saw it is lost during the result instead.)
        const page = run ? run.page : await openPage(session.browser, session.url, 'index.html');
        try {
            assert.ok(await loseContext(page, 'lose'), 'the page has WEBGL_lose_context');
            assert.ok(await waitInPage(page, () => document.getElementById('screen').getContext('webgl')?.isContextLost(), endLimitMs), 'the context is lost');
            await sleep(300);
            assert.ok(await loseContext(page, 'restore'), 'given back');
            run?.crowd.stop();
            const result = await waitSteadyRows(page, resultShown, measurementLimitMs);
            assert.ok(result.length, `no result after the context came back; status "${await statusText(page)}"\n${page.log.join('\n')}`);
            expectResultScreen(result, false, 'the result after a loss during the measurement');
            assert.ok(await stillRunning(page, 300), 'the result waits for its key');
            await tap(page, 'KeyA');
            assert.ok((await waitSteadyRows(page, promptShown, endLimitMs)).length, 'a key brought no prompt');

            // At the prompt, lost for longer than the page waits before it says so.
            assert.ok(await loseContext(page, 'lose'), 'lost at the prompt');
            const said = await waitInPage(page, (id) => document.getElementById(id).dataset.context === 'lost' && document.getElementById(id).textContent, 5000 + endLimitMs, ids.status);
            assert.match(said || '', /WebGL context away.*goes on/, `the status line tells of a context that stays away: "${await statusText(page)}"`);
            assert.ok(await contextLost(page), 'still lost');
            assert.ok(await stillRunning(page, 100), 'the program goes on without its context');
            assert.ok(await loseContext(page, 'restore'), 'given back at the prompt');
            const prompt = await waitSteadyRows(page, promptShown, endLimitMs);
            assert.ok(prompt.length, `the prompt is shown again; ${JSON.stringify((await grabCanvas(page))?.width)}`);
            expectResultScreen(prompt, true, 'the prompt after a loss');
            assert.equal(await statusText(page), 'Running', 'the status line is back to its running state');
            const ended = await waitExit(page, 0);
            assert.equal(ended.code, null, 'still waiting at the prompt');
            await tap(page, 'KeyC');
            assert.equal((await waitExit(page, endLimitMs)).code, 0, `exit code 0; status "${await statusText(page)}"`);
            expectResultScreen(await steadyRows(page), true, 'the last screen');
        } finally {
            run?.crowd.stop();
            await closePage(page);
        }
    });

    it('a tab hidden during the measurement prints its result, and shows the current screen when it comes back', async (t) => {
        if (!['chromium', 'firefox'].includes(session.kind)) return t.skip('another tab in front is tried in Chromium and Firefox');
        const run = await measuringRun(session);
        if (!run) return t.skip('the measurement was over before the test saw it');
        const { page, crowd } = run;
        try {
            const hidden = await hideBehindAnotherTab(session.browser, page, endLimitMs);
            assert.ok(hidden, 'another tab in front hides the page');
            crowd.stop();
            // The program measures on while hidden; the page is brought back once the result is printed
            // (the program's end of the measurement does not wait for the page to show it).
            await sleep(1500);
            const stillMeasuringWhenHidden = await inPage(page, () => document.visibilityState === 'hidden');
            assert.ok(stillMeasuringWhenHidden, 'hidden until brought back');
            await hidden.back();
            const rows = await waitSteadyRows(page, resultShown, measurementLimitMs);
            assert.ok(rows.length, `no result after coming back; status "${await statusText(page)}"`);
            expectResultScreen(rows, false, 'the result after a hidden measurement');
            console.log(`  hidden measurement: ${rows[4]}`);
            await tap(page, 'KeyA');
            assert.ok((await waitSteadyRows(page, promptShown, endLimitMs)).length, 'a key brought no prompt');
            await tap(page, 'KeyB');
            assert.equal((await waitExit(page, endLimitMs)).code, 0, 'exit code 0');
        } finally {
            crowd.stop();
            await closePage(page);
        }
    });

    it('over plain http from another machine the page says to use https, and loads nothing', async (t) => {
        const address = outsideAddress();
        if (!address) return t.skip('this machine has no address but loopback');
        const outside = await serveFolder(h.webFolder, { bind: address });
        try {
            const context = await session.browser.createBrowserContext();
            try {
                const page = await context.newPage();
                await page.goto(new URL('index.html', outside.url).href, { waitUntil: 'load' });
                const line = await waitInPage(page, (id) => {
                    const s = document.getElementById(id);
                    return s.dataset.state === 'unavailable' && s.textContent;
                }, 20000, ids.status);
                assert.match(line || '', /plain http.*use https/, `the line says what to do: "${await statusText(page)}"`);
                assert.ok(!line.includes('\n'), 'one line');
                assert.equal(await inPage(page, () => typeof Module), 'undefined', 'the program was not loaded');
            } finally {
                await context.close();
            }
        } finally {
            await outside.stop();
        }
    });

    it('a program script that throws while loading, or that never starts the program, is told in the status line', async () => {
        // The page as served, but for the program's script: one that throws as it loads, and one that
        // loads and then starts nothing (as a stalled download of the program's code would leave it).
        const cases = [
            { how: 'a script that throws', script: "throw new Error('the script broke while loading');\n",
              expect: /^The program could not start: .*the script broke while loading/, withinMs: 20000 },
            { how: 'a script that never starts the program', script: '// nothing\n',
              expect: /^Still loading after 20 s: waiting for the program's code and its threads/, withinMs: 60000 },
        ];
        for (const c of cases) {
            const folder = mkdtempSync(join(tmpdir(), 'zantrel-web-load-'));
            try {
                for (const name of readdirSync(h.webFolder))
                    if (/^(index\.html|coi-service-worker\.js|zantrel[\w.-]*)$/.test(name) && statSync(join(h.webFolder, name)).isFile())
                        copyFileSync(join(h.webFolder, name), join(folder, name));
                writeFileSync(join(folder, 'zantrel.js'), c.script);
                const served = await serveFolder(folder);
                try {
                    const started = Date.now();
                    const page = await openPage(session.browser, served.url, 'index.html');
                    try {
                        const line = await waitInPage(page, (id, source) => {
                            const text = document.getElementById(id).textContent;
                            return new RegExp(source).test(text) && text;
                        }, c.withinMs, ids.status, c.expect.source);
                        assert.ok(line, `${c.how}: the status line says so, seen "${await statusText(page)}"`);
                        assert.ok(!line.includes('\n'), `${c.how}: one line`);
                        console.log(`  ${c.how}: "${line.slice(0, 90)}…" after ${Date.now() - started} ms`);
                    } finally {
                        await closePage(page);
                    }
                } finally {
                    await served.stop();
                }
            } finally {
                rmSync(folder, { recursive: true, force: true });
            }
        }
    });

    it('a WebKit without SharedArrayBuffer says which browsers have it, and loads nothing', async (t) => {
        if (session.kind !== 'webkit') return t.skip('WebKit is the engine that leaves SharedArrayBuffer out');
        const plain = await launchBrowser('webkit', { sharedArrayBuffer: false });
        try {
            const page = await plain.browser.newPage();
            await page.goto(new URL('index.html', session.url).href, { waitUntil: 'load' });
            const line = await waitInPage(page, (id) => {
                const s = document.getElementById(id);
                return s.dataset.state === 'unavailable' && s.textContent;
            }, 20000 + endLimitMs, ids.status);
            assert.match(line || '', /no SharedArrayBuffer.*Safari 16\.4/, `the line says what is missing and who has it: "${await statusText(page)}"`);
            assert.equal(await inPage(page, () => typeof SharedArrayBuffer), 'undefined', 'a browser without it');
            assert.equal(await inPage(page, () => typeof Module), 'undefined', 'the program was not loaded');
            console.log(`  ${line}`);
        } finally {
            await plain.close();
        }
    });

    it('a Chromium without WebGL ends the program with exit code 1, its reason and what to do', async (t) => {
        if (session.kind !== 'chromium') return t.skip('WebGL is switched off on Chromium\'s command line');
        const plain = await launchBrowser('chromium', { args: ['--disable-webgl', '--disable-3d-apis'] });
        try {
            const page = await openPage(plain.browser, session.url, 'index.html');
            try {
                const ended = await waitExit(page, measurementLimitMs);
                const status = await statusText(page);
                assert.equal(ended.code, 1, `exit code 1; status "${status}"`);
                assert.match(status, /OpenGL|WebGL|window/i, `the program's reason: "${status}"`);
                assert.match(status, /no WebGL: switch on hardware acceleration/, `what to do: "${status}"`);
                console.log(`  ${status}`);
            } finally {
                await closePage(page);
            }
        } finally {
            await plain.close();
        }
    });
}
