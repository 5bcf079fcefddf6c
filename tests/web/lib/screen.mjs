// Reading the page's screen the way the native suites read the window: the canvas's pixels are taken in
// the page, and the window probe's glyph matcher (`window_probe text-of`) turns them into text rows, so
// both suites read with the same code. A row counts once two reads steadyGapMs apart agree.
import { spawn } from 'node:child_process';

import { inPage, sleep } from './util.mjs';

export { sleep };

export const steadyGapMs = 70;
// A row whose two reads differ; the probe never gives a control character, so no screen reads as it.
export const changingRow = '\x7f';

let probePath = process.env.ZANTREL_WINDOW_PROBE || 'window_probe';
export function useProbe(path) {
    probePath = path;
}

// In the page: the canvas's pixels as runs of equal 0xAABBGGRR words, which keeps a two-colour screen
// a few kilobytes on its way out of the browser.
function grabInPage(id) {
    const canvas = document.getElementById(id);
    if (!canvas || !canvas.width || !canvas.height) return null;
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d', { willReadFrequently: true });
    context.drawImage(canvas, 0, 0);
    const words = new Uint32Array(context.getImageData(0, 0, copy.width, copy.height).data.buffer);
    const runs = [];
    let value = words[0];
    let count = 0;
    for (let i = 0; i < words.length; ++i) {
        if (words[i] === value) {
            ++count;
        } else {
            runs.push(value, count);
            value = words[i];
            count = 1;
        }
    }
    runs.push(value, count);
    return { width: copy.width, height: copy.height, runs };
}

// The canvas as { width, height, pixels: Uint32Array of 0xRRGGBB }; null when there is no canvas.
export async function grabCanvas(page, id = 'screen') {
    const grabbed = await inPage(page, grabInPage, id);
    if (!grabbed) return null;
    const pixels = new Uint32Array(grabbed.width * grabbed.height);
    let at = 0;
    for (let i = 0; i < grabbed.runs.length; i += 2) {
        const word = grabbed.runs[i];
        const rgb = ((word & 0xff) << 16) | (word & 0xff00) | ((word >>> 16) & 0xff);
        pixels.fill(rgb, at, at + grabbed.runs[i + 1]);
        at += grabbed.runs[i + 1];
    }
    return { width: grabbed.width, height: grabbed.height, pixels };
}

// The frame of `frameWidth` x `frameHeight` pixels shown in the rectangle `target` of a bigger picture
// (a full-screen canvas, scaled without smoothing): one picture pixel from inside each frame pixel's block.
export function sampleFrame(picture, target, frameWidth, frameHeight) {
    const pixels = new Uint32Array(frameWidth * frameHeight);
    const sx = target.width / frameWidth;
    const sy = target.height / frameHeight;
    for (let y = 0; y < frameHeight; ++y) {
        const py = Math.min(picture.height - 1, Math.floor(target.y + (y + 0.5) * sy));
        for (let x = 0; x < frameWidth; ++x) {
            const px = Math.min(picture.width - 1, Math.floor(target.x + (x + 0.5) * sx));
            pixels[y * frameWidth + x] = picture.pixels[py * picture.width + px];
        }
    }
    return { width: frameWidth, height: frameHeight, pixels };
}

function toPpm(picture) {
    const header = Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`);
    const body = Buffer.alloc(picture.width * picture.height * 3);
    for (let i = 0, o = 0; i < picture.pixels.length; ++i, o += 3) {
        const p = picture.pixels[i];
        body[o] = p >>> 16;
        body[o + 1] = (p >>> 8) & 0xff;
        body[o + 2] = p & 0xff;
    }
    return Buffer.concat([header, body]);
}

// The text rows of a picture, each trimmed on the right, as the probe reads them.
export function pictureText(picture) {
    return new Promise((resolve, reject) => {
        const child = spawn(probePath, ['text-of', '-'], { stdio: ['pipe', 'pipe', 'pipe'] });
        let out = '';
        let err = '';
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => (out += chunk));
        child.stderr.on('data', (chunk) => (err += chunk));
        child.once('error', reject);
        child.once('close', (code) => {
            if (code !== 0) return reject(new Error(`window_probe text-of failed (${code}): ${err}`));
            const rows = out.split('\n');
            rows.pop();
            resolve(rows);
        });
        child.stdin.on('error', () => {}); // a probe that fails early says so through its exit code
        child.stdin.end(toPpm(picture));
    });
}

// The canvas's text rows in one read; none when the canvas shows nothing readable. `frameOf` maps a
// grabbed picture to the frame to read (full screen); by default the canvas is the frame.
export async function readRows(page, frameOf = (picture) => picture) {
    const picture = await grabCanvas(page);
    if (!picture) return [];
    const frame = frameOf(picture);
    return frame ? pictureText(frame) : [];
}

function agreedRows(before, after) {
    if (before.length !== after.length) return [];
    return after.map((row, i) => (row === before[i] ? row : changingRow));
}

// Two reads a gap apart; rows that differ are given as changingRow.
export async function steadyRows(page, frameOf) {
    const before = await readRows(page, frameOf);
    await sleep(steadyGapMs);
    return agreedRows(before, await readRows(page, frameOf));
}

// Polls steady reads until `ready` accepts a screen of 25 rows; those rows, or [] after timeoutMs.
export async function waitSteadyRows(page, ready, timeoutMs, frameOf) {
    const deadline = Date.now() + timeoutMs;
    let before = await readRows(page, frameOf);
    for (;;) {
        await sleep(steadyGapMs);
        const now = await readRows(page, frameOf);
        const rows = agreedRows(before, now);
        if (rows.length === 25 && ready(rows)) return rows;
        if (Date.now() >= deadline) return [];
        before = now;
    }
}

// Polls single reads (no steadiness: for acting at once on something seen, never for asserting on it)
// until `ready` accepts 25 rows; the rows, or [] after timeoutMs.
export async function waitRowsOnce(page, ready, timeoutMs, frameOf) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const rows = await readRows(page, frameOf);
        if (rows.length === 25 && ready(rows)) return rows;
        if (Date.now() >= deadline) return [];
        await sleep(5);
    }
}
