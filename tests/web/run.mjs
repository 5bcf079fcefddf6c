// The web build as a user meets it: the real page, served by a plain static server with no headers of
// ours, in Debian's Chromium (headless), Firefox ESR and WebKitGTK (both on an X display), read from the
// canvas's pixels with the native suites' glyph matcher and driven with the browsers' own key and
// pointer input.
//
//   node --test-reporter=spec run.mjs --web FOLDER --probe PATH/window_probe
//        [--browsers chromium,firefox,webkit] [--repeat N] [--only REGEX] [--error-program NAME]
//
// Each scenario runs in each browser; one browser is started per browser and a fresh tab per scenario.
// Timeouts are generous, for a crowded machine: a hung scenario fails after scenarioTimeoutMs.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { parseArgs } from 'node:util';

import { launchBrowser } from './lib/browsers.mjs';
import { crowdWorkers } from './lib/crowd.mjs';
import {
    canvasMiddle, chord, clickElement, closePage, controlBreak, ids, inPage, openPage,
    statusText, stillRunning, tap, title, touchTap, waitExit, waitInPage,
} from './lib/page.mjs';
import {
    grabCanvas, readRows, sampleFrame, sleep, steadyRows, useProbe, waitRowsOnce, waitSteadyRows,
} from './lib/screen.mjs';
import { serveFolder } from './lib/server.mjs';
import { siteScenarios } from './scenarios/site.mjs';
import { everyoneScenarios, expectFitted } from './scenarios/everyone.mjs';
import { placement } from './lib/viewport.mjs';

const { values: options } = parseArgs({
    options: {
        web: { type: 'string' },
        probe: { type: 'string' },
        browsers: { type: 'string', default: 'chromium,firefox,webkit' },
        repeat: { type: 'string', default: '1' },
        only: { type: 'string' },
        // The runtime's test program that raises error 5 once its window shows, built beside the
        // benchmark when the web build's tests are on (tests/e2e/programs_windows/error_dialog_program.cpp).
        'error-program': { type: 'string', default: 'error_dialog_program' },
    },
});
if (!options.web) throw new Error('--web FOLDER (the folder that holds index.html) is required');
if (options.probe) useProbe(options.probe);

const banner = 'Zantrel [Classic][Windows]';
const prompt = 'Press any key to continue';
const measurementLimitMs = 180000; // the measurement takes well under a second idle, far longer crowded
const endLimitMs = 10000; // from a key to the status line's exit code, on a crowded machine
const scenarioTimeoutMs = 600000;
const attempts = 3; // for actions that must land while the program measures

const resultShown = (rows) => rows[4].startsWith('Result: ');
const promptShown = (rows) => rows[24] === prompt;
const bannerShown = (rows) => rows[0] === banner;
const printedSeconds = (row) => Number(row.slice('Result:'.length));

// Rows 1 to 5 as the benchmark prints them, the measured time on row 5, and the prompt when asked for.
function expectResultScreen(rows, withPrompt, where) {
    assert.equal(rows.length, 25, `${where}: a 25-row screen`);
    assert.deepEqual(rows.slice(0, 4), [
        banner,
        'Written by the Zantrel developers',
        'Copyright 2026 the Zantrel developers. All rights reserved.',
        '',
    ], `${where}: the banner`);
    assert.ok(resultShown(rows), `${where}: the result row, seen ${JSON.stringify(rows[4])}`);
    // A measurement shorter than the timer's tick prints 0, as on a machine four times faster than this.
    assert.match(rows[4], /^Result: +(\d*\.\d+|\d+)$/, `${where}: the result is a number`);
    assert.ok(printedSeconds(rows[4]) >= 0, `${where}: a time of 0 or more, seen ${JSON.stringify(rows[4])}`);
    for (let r = 5; r < 24; ++r) assert.equal(rows[r], '', `${where}: row ${r + 1} is empty`);
    assert.equal(rows[24], withPrompt ? prompt : '', `${where}: the bottom row`);
}

async function expectEnd(page, action, how) {
    const started = Date.now();
    await action();
    const ended = await waitExit(page, endLimitMs);
    assert.notEqual(ended.code, null, `${how}: the program did not end; status "${await statusText(page)}"\n${page.log.join('\n')}`);
    assert.equal(ended.code, 0, `${how}: the exit code; status "${await statusText(page)}"`);
    console.log(`  ${how}: exit code ${ended.code} after ${Date.now() - started} ms`);
}

// The window's presentation: the canvas's backing store is the frame at the screen's size, shown at the
// largest whole scale that fits the viewport beside the page's lines.
async function expectWindowed(page, where) {
    expectFitted(where, await placement(page));
}

// The target rectangle of a frame in a full-screen picture, as presentation maps it: in single
// precision, each operation rounded to a float (800 / 3.2f is 250, not the 249.99999 of doubles).
function fullScreenTarget(width, height, frameWidth, frameHeight, keepAspect) {
    const wa = Math.fround(width / height);
    const fa = Math.fround(frameWidth / frameHeight);
    if (!keepAspect || wa === fa) return { x: 0, y: 0, width, height };
    if (wa > fa) {
        const n = Math.trunc(Math.fround(height * fa));
        return { x: Math.trunc(width / 2) - Math.trunc(n / 2), y: 0, width: n, height };
    }
    const n = Math.trunc(Math.fround(width / fa));
    return { x: 0, y: Math.trunc(height / 2) - Math.trunc(n / 2), width, height: n };
}

// The browser, not the page, ends full screen, as a user's Esc makes it do. Firefox and WebKit take the
// Esc of their own input. Headless Chromium hands keys from the driver straight to the page, past the browser's
// own Esc handling, so there the browser's window is taken out of full screen, which is the same way
// out for the page: a fullscreenchange it did not ask for.
async function browserLeavesFullScreen(session, page) {
    if (session.kind !== 'chromium') return tap(page, 'Escape');
    const cdp = await page.createCDPSession();
    try {
        const { windowId } = await cdp.send('Browser.getWindowForTarget');
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
    } finally {
        await cdp.detach();
    }
}

// Where the ink lies in a picture, for failure messages.
function inkExtent(picture) {
    const paper = picture.pixels[0];
    let top = -1;
    let bottom = -1;
    for (let y = 0; y < picture.height; ++y)
        for (let x = 0; x < picture.width; ++x)
            if (picture.pixels[y * picture.width + x] !== paper) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return `a ${picture.width}x${picture.height} canvas of ${new Set(picture.pixels).size} colours, ink in rows ${top} to ${bottom}`;
}

// Starts a run that is sure to be measuring: its worker threads crowded, the banner seen (printed just
// after the measurement starts) and no result yet. The page and the crowd, or null when the measurement
// was over before the test could see it.
async function measuringRun(session, path = 'index.html') {
    const page = await openPage(session.browser, session.url, path);
    const crowd = crowdWorkers(session.pid);
    const rows = await waitRowsOnce(page, (r) => bannerShown(r) || resultShown(r), measurementLimitMs);
    if (!rows.length || resultShown(rows)) {
        crowd.stop();
        const status = await statusText(page);
        await closePage(page);
        assert.ok(rows.length, `no banner; status "${status}"\n${page.log.join('\n')}`);
        return null;
    }
    return { page, crowd };
}

// The scenarios, each given to `it` (node:test's, or one that picks and times them).
function scenarios(session, it) {
    it('the page served without headers is isolated by its own service worker, and runs the benchmark to its end', async () => {
        // A first visit, in a context of its own: no service worker registered yet.
        const response = await fetch(new URL('index.html', session.url));
        for (const header of ['cross-origin-opener-policy', 'cross-origin-embedder-policy'])
            assert.equal(response.headers.get(header), null, `the server must not send ${header}`);
        const context = await session.browser.createBrowserContext();
        try {
            const page = await openPage(context, session.url, 'index.html');
            assert.equal(await inPage(page, () => typeof SharedArrayBuffer), 'function');
            assert.ok(await waitInPage(page, (id) => document.activeElement?.id === id, endLimitMs, ids.canvas), 'the canvas takes the keyboard focus');

            const result = await waitSteadyRows(page, resultShown, measurementLimitMs);
            assert.ok(result.length, `no result\n${page.log.join('\n')}`);
            expectResultScreen(result, false, 'the result');
            console.log(`  printed result: ${result[4]}`);
            assert.equal(await title(page), 'Zantrel', 'the window title is the page title');
            await expectWindowed(page, 'the result');
            assert.ok(await stillRunning(page, 400), 'the result waits for a key');
            expectResultScreen(await steadyRows(page), false, 'still waiting');

            await tap(page, 'KeyA');
            const prompted = await waitSteadyRows(page, promptShown, endLimitMs);
            assert.ok(prompted.length, 'a key brought no prompt');
            expectResultScreen(prompted, true, 'the prompt');
            assert.ok(await stillRunning(page, 400), 'the prompt waits for a new key');

            await expectEnd(page, () => tap(page, 'KeyC'), 'a key at the prompt');
            assert.match(await statusText(page), /ended/i, 'the status line says that the program ended');
            expectResultScreen(await steadyRows(page), true, 'the canvas keeps its last frame');

            // The button runs it again, from the start.
            await inPage(page, (id) => document.getElementById(id).click(), ids.runAgain);
            const again = await waitSteadyRows(page, resultShown, measurementLimitMs);
            assert.ok(again.length, 'run again showed no result');
            expectResultScreen(again, false, 'run again');
            assert.ok(await stillRunning(page, 200), 'run again waits at the result');
        } finally {
            await context.close();
        }
    });

    everyoneScenarios(session, it, {
        expectResultScreen, resultShown, promptShown, measuringRun, measurementLimitMs, endLimitMs, webFolder: options.web,
    });

    it('Control+Break ends the program with exit code 0 while measuring and at both key waits', async (t) => {
        // While measuring: the banner seen and no result yet; a Break that still came after the result
        // (the last frame shows it) is tried again, and after `attempts` such runs this case says so.
        let landed = false;
        for (let attempt = 1; attempt <= attempts && !landed; ++attempt) {
            const run = await measuringRun(session);
            if (!run) continue;
            try {
                await expectEnd(run.page, () => controlBreak(run.page), `Control+Break while measuring (attempt ${attempt})`);
                const last = await steadyRows(run.page);
                // (The measured loop's lines may cross the banner in that frame.)
                landed = !resultShown(last);
            } finally {
                run.crowd.stop();
                await closePage(run.page);
            }
        }

        for (const at of ['the result', 'the prompt']) {
            const page = await openPage(session.browser, session.url, 'index.html');
            try {
                const rows = await waitSteadyRows(page, resultShown, measurementLimitMs);
                assert.ok(rows.length, `no result\n${page.log.join('\n')}`);
                if (at === 'the prompt') {
                    await tap(page, 'KeyB');
                    assert.ok((await waitSteadyRows(page, promptShown, endLimitMs)).length, 'no prompt');
                }
                await expectEnd(page, () => controlBreak(page), `Control+Break at ${at}`);
                expectResultScreen(await steadyRows(page), at === 'the prompt', `the last frame after Control+Break at ${at}`);
            } finally {
                await closePage(page);
            }
        }
        // Never a failure: a machine fast enough to finish even a crowded measurement first is no fault.
        if (!landed) t.skip(`the case while measuring: the measurement was over before the Break in all ${attempts} crowded runs`);
    });

    it('Pause holds the measurement until the next key, which is used up', async (t) => {
        for (let attempt = 1; attempt <= attempts; ++attempt) {
            const run = await measuringRun(session);
            if (!run) continue;
            const { page, crowd } = run;
            try {
                const pausedAt = Date.now();
                await tap(page, 'Pause');
                // Seen at once after the Pause: the measurement was over before it came; not the
                // program's fault, so the run is tried again.
                const missed = resultShown(await readRows(page));
                await sleep(1500);
                const during = await steadyRows(page);
                await tap(page, 'KeyC'); // resumes, and is used up
                const pausedMs = Date.now() - pausedAt;
                crowd.stop();
                const rows = await waitSteadyRows(page, resultShown, measurementLimitMs);
                assert.ok(rows.length, 'no result after the pause');
                console.log(`  attempt ${attempt}: ${rows[4]} with a ${pausedMs} ms pause${missed ? ' (the Pause came after the result)' : ''}`);
                if (missed) continue;
                assert.ok(!resultShown(during), 'the program went on to its result while paused');
                assert.ok(printedSeconds(rows[4]) >= pausedMs / 1000 - 0.2, `the printed time must include the ${pausedMs} ms pause: ${rows[4]}`);
                expectResultScreen(rows, false, 'the result after the pause');
                assert.ok(await stillRunning(page, 500), 'the key that resumed must not be queued');
                expectResultScreen(await steadyRows(page), false, 'still at the result');
                await tap(page, 'KeyB');
                assert.ok((await waitSteadyRows(page, promptShown, endLimitMs)).length, 'a key brought no prompt');
                await expectEnd(page, () => tap(page, 'KeyC'), 'a key at the prompt');
                return;
            } finally {
                crowd.stop();
                await closePage(page);
            }
        }
        // Never a failure: a machine fast enough to finish even a crowded measurement first is no fault.
        t.skip(`the measurement was over before the Pause in all ${attempts} crowded runs`);
    });

    it('Esc leaving full screen is followed, and Alt+Enter cycles the four full-screen presentations and back to the window', async () => {
        const page = await openPage(session.browser, session.url, 'index.html');
        try {
            assert.ok((await waitSteadyRows(page, resultShown, measurementLimitMs)).length, `no result\n${page.log.join('\n')}`);
            const frame = await grabCanvas(page);
            const frameColours = new Set(frame.pixels);

            // The browser leaves full screen on its own (Esc) at the result's key wait: the runtime
            // follows back to the window. Should the browser also hand the Esc to the page as a key, it
            // answers the wait and brings the prompt.
            await chord(page, ['Alt'], 'Enter');
            assert.ok(await waitInPage(page, () => document.fullscreenElement !== null, endLimitMs), 'Alt+Enter: full screen');
            assert.ok(await waitInPage(page, (id) => document.getElementById(id).width !== 640, endLimitMs, ids.canvas), 'the canvas takes the full screen');
            await browserLeavesFullScreen(session, page);
            assert.ok(await waitInPage(page, () => document.fullscreenElement === null, endLimitMs), 'Esc leaves full screen');
            const left = await waitSteadyRows(page, (rows) => resultShown(rows), endLimitMs);
            assert.ok(left.length, `the result screen in the window after Esc; ${inkExtent(await grabCanvas(page))}; status "${await statusText(page)}"`);
            const escWasAKey = promptShown(left);
            console.log(`  Esc left full screen${escWasAKey ? ' and reached the program as a key' : ''}`);
            expectResultScreen(left, escWasAKey, 'after Esc');
            await expectWindowed(page, 'after Esc');
            assert.ok(await stillRunning(page, 300), 'Esc does not end the program');
            if (!escWasAKey) {
                await tap(page, 'KeyA');
                assert.ok((await waitSteadyRows(page, promptShown, endLimitMs)).length, 'a key brought no prompt');
            }

            // The whole cycle at the prompt, starting afresh after Esc: each step says whether it is
            // full screen, how the frame is placed and whether it is smoothed.
            const steps = [
                { name: 'full screen stretched', full: true, keep: false, smooth: false },
                { name: 'full screen stretched, smoothed', full: true, keep: false, smooth: true },
                { name: 'full screen with the aspect kept', full: true, keep: true, smooth: false },
                { name: 'full screen with the aspect kept, smoothed', full: true, keep: true, smooth: true },
                { name: 'the window', full: false },
            ];
            await page.keyboard.down('Alt');
            for (const step of steps) {
                await page.keyboard.press('Enter');
                const shown = await waitInPage(page, (full) => (document.fullscreenElement !== null) === full, endLimitMs, step.full);
                assert.ok(shown, `${step.name}: document.fullscreenElement ${step.full ? 'set' : 'cleared'}`);
                if (!step.full) break;
                // Unsmoothed, the frame is read through the presentation's mapping; smoothed, the canvas
                // carries blended colours the frame does not have. A canvas still at the window's size,
                // or still in the previous presentation, is waited out.
                const presented = (picture) =>
                    !(picture.width === 640 && picture.height === 200) &&
                    [...new Set(picture.pixels)].some((c) => !frameColours.has(c)) === step.smooth;
                if (step.smooth) {
                    const deadline = Date.now() + endLimitMs;
                    let picture = await grabCanvas(page);
                    while (!presented(picture) && Date.now() < deadline) {
                        await sleep(20);
                        picture = await grabCanvas(page);
                    }
                    assert.ok(presented(picture), `${step.name}: the full-screen canvas shows blended colours`);
                } else {
                    const frameOf = (picture) => presented(picture)
                        ? sampleFrame(picture, fullScreenTarget(picture.width, picture.height, 640, 200, step.keep), 640, 200)
                        : null;
                    const rows = await waitSteadyRows(page, promptShown, endLimitMs, frameOf);
                    const seen = inkExtent(await grabCanvas(page));
                    assert.ok(rows.length, `${step.name}: the prompt screen read through the presentation's mapping; ${seen}`);
                    expectResultScreen(rows, true, `${step.name} (${seen})`);
                }
                const covered = await inPage(page, (id) => {
                    const r = document.getElementById(id).getBoundingClientRect();
                    return { width: r.width, height: r.height, screenWidth: innerWidth, screenHeight: innerHeight };
                }, ids.canvas);
                assert.ok(covered.width === covered.screenWidth && covered.height === covered.screenHeight, `${step.name}: the canvas covers the screen: ${JSON.stringify(covered)}`);
                await sleep(100);
            }
            await page.keyboard.up('Alt');
            const back = await waitSteadyRows(page, promptShown, endLimitMs);
            assert.ok(back.length, 'the prompt after five Alt+Enter presses');
            expectResultScreen(back, true, 'back in the window');
            await expectWindowed(page, 'back in the window');
            assert.ok(await stillRunning(page, 300), 'Alt+Enter must not answer the prompt');
            await expectEnd(page, () => tap(page, 'KeyC'), 'a key at the prompt');
        } finally {
            await closePage(page);
        }
    });

    it('a tap or a click on the canvas answers both key waits', async () => {
        const page = await openPage(session.browser, session.url, 'index.html');
        try {
            assert.ok((await waitSteadyRows(page, resultShown, measurementLimitMs)).length, 'no result');
            const middle = await canvasMiddle(page);
            // The kinds of pointer that reached the canvas, seen before the page's own handlers.
            await inPage(page, (id) => {
                window.pointersSeen = [];
                document.getElementById(id).addEventListener('pointerdown', (e) => window.pointersSeen.push(e.pointerType), { capture: true });
            }, ids.canvas);
            let how = 'a tap';
            try {
                const note = await touchTap(page, middle.x, middle.y);
                if (note) console.log(`  ${note}`);
            } catch (error) {
                how = 'a click'; // a driver without touch input
                console.log(`  no touch input here (${String(error.message || error).split('\n')[0]}): a click instead`);
                await page.mouse.click(middle.x, middle.y);
            }
            const prompted = await waitSteadyRows(page, promptShown, endLimitMs);
            if (how === 'a tap') assert.deepEqual(await inPage(page, () => window.pointersSeen), ['touch'], 'the tap reached the canvas as a touch');
            assert.ok(prompted.length, `${how} at the result brought no prompt`);
            expectResultScreen(prompted, true, `after ${how}`);
            assert.ok(await stillRunning(page, 400), `${how} counts as one key`);
            await expectEnd(page, () => page.mouse.click(middle.x, middle.y), 'a click at the prompt');
        } finally {
            await closePage(page);
        }
    });

    it('the test program shows the error dialog in the page, and each answer does what it says', async () => {
        const answers = [
            { how: 'Return', act: (p) => tap(p, 'Enter'), goesOn: true },
            { how: 'Y', act: (p) => tap(p, 'KeyY'), goesOn: true },
            { how: 'N', act: (p) => tap(p, 'KeyN'), goesOn: false },
            { how: 'Esc', act: (p) => tap(p, 'Escape'), goesOn: false },
            { how: 'a click on Yes', act: (p) => clickButton(p, 'Yes'), goesOn: true },
            { how: 'a click on No', act: (p) => clickButton(p, 'No'), goesOn: false },
        ];
        const program = options['error-program'];
        assert.ok(existsSync(join(options.web, `${program}.js`)), `the web folder has no ${program}.js: build it with the web build's tests on`);
        for (const answer of answers) {
            const page = await openPage(session.browser, session.url, `index.html?program=${program}`);
            try {
                const box = await waitInPage(page, dialogShownFn, measurementLimitMs, ids.dialog);
                assert.ok(box, `${answer.how}: no dialog; status "${await statusText(page)}"\n${page.log.join('\n')}`);
                for (const line of ['Unhandled Error #5', 'Line: 3 (in main module)', 'Illegal function call', 'Continue?'])
                    assert.ok(box.text.includes(line), `${answer.how}: the dialog says "${line}": ${JSON.stringify(box.text)}`);
                assert.deepEqual(box.buttons, ['Yes', 'No'], `${answer.how}: the buttons`);
                assert.deepEqual(box.marked, ['Yes'], `${answer.how}: Yes is the default`);
                assert.equal(box.focused, 'Yes', `${answer.how}: the default has the focus`);
                await answer.act(page);
                assert.ok(await waitInPage(page, (id) => !document.getElementById(id).open, endLimitMs, ids.dialog), `${answer.how}: the dialog goes away`);
                if (answer.goesOn) {
                    assert.ok(await waitInPage(page, () => document.title === 'Errors went on', endLimitMs), `${answer.how}: the program goes on (title "${await title(page)}")`);
                    assert.ok(await stillRunning(page, 300), `${answer.how}: the program goes on running`);
                } else {
                    const ended = await waitExit(page, endLimitMs);
                    assert.equal(ended.code, 0, `${answer.how}: ends with exit code 0; status "${await statusText(page)}"`);
                }
            } finally {
                await closePage(page);
            }
        }
    });
}

// The error dialog as a user sees it: null while none is open, else its caption and text, its buttons
// and the default one (the one Return presses: it has the focus, and the page marks it).
function dialogShownFn(id) {
    const box = document.getElementById(id);
    if (!box || !box.open) return null;
    const buttons = [...box.querySelectorAll('button')];
    const active = document.activeElement;
    return {
        text: box.innerText,
        buttons: buttons.map((b) => b.textContent.trim()),
        focused: box.contains(active) && active.tagName === 'BUTTON' ? active.textContent.trim() : null,
        marked: buttons.filter((b) => b.dataset.default === 'true').map((b) => b.textContent.trim()),
    };
}

const clickButton = (page, label) =>
    clickElement(page, (id, text) => [...document.getElementById(id).querySelectorAll('button')].find((b) => b.textContent.trim() === text), ids.dialog, label);

const server = await serveFolder(options.web);
const browsers = options.browsers.split(',').filter(Boolean);
after(() => server.stop());
for (const kind of browsers) {
    describe(kind, { timeout: scenarioTimeoutMs * 10 }, () => {
        const session = { url: server.url };
        before(async () => {
            const launched = await launchBrowser(kind);
            Object.assign(session, launched);
            console.log(`${kind}: ${await launched.browser.version()}, pid ${launched.pid}`);
        });
        after(() => session.close?.());
        for (let run = 1; run <= Number(options.repeat); ++run) {
            const only = options.only ? new RegExp(options.only) : null;
            describe(`run ${run}`, () => {
                // --only picks scenarios; each gets the scenario timeout.
                const pick = (name, fn) => (!only || only.test(name)) && it(name, { timeout: scenarioTimeoutMs }, fn);
                scenarios(session, pick);
                // The site folder beside the build's program, served on its own.
                siteScenarios(session, pick, options.web);
            });
        }
    });
}
