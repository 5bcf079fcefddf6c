// The page's checks before it loads the program, run under node on the page's own script: node has every
// feature the page asks for, so each case takes one away from a stand-in of the page's globals.
//   node --test tests/web/units/page_checks.test.mjs
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(import.meta.url);
const page = require('../../../packaging/web/zantrel-page.js');

// A browser with everything: an isolated page from a secure origin, and node's own WebAssembly.
function fullBrowser(changes = {}) {
    return {
        WebAssembly,
        SharedArrayBuffer,
        crossOriginIsolated: true,
        isSecureContext: true,
        navigator: { serviceWorker: {} },
        location: { host: '192.0.2.7:8080' },
        ...changes,
    };
}

// WebAssembly of an engine that knows no v128 value type (0x7b): it refuses a module that names it.
const withoutSimd = {
    ...Object.fromEntries(Object.getOwnPropertyNames(WebAssembly).map((name) => [name, WebAssembly[name]])),
    validate: (bytes) => !Array.from(bytes).includes(0x7b) && WebAssembly.validate(bytes),
};

test('page_checks: the vector probe is a valid module, refused where vectors are unknown', () => {
    assert.equal(WebAssembly.validate(page.simdProbe), true, 'node validates the probe');
    assert.equal(page.hasSimd(WebAssembly), true);
    assert.equal(page.hasSimd(withoutSimd), false);
    // The probe's own shape with an i32 in place of the vector is valid there: only the vectors fail.
    const plain = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00,
                                  0x01, 0x7f, 0x03, 0x02, 0x01, 0x00, 0x0a, 0x06, 0x01, 0x04, 0x00, 0x41, 0x00, 0x0b]);
    assert.equal(withoutSimd.validate(plain), true);
    // A probe that lost a byte is no module at all: the check must not take it for the vectors' absence.
    assert.equal(WebAssembly.validate(page.simdProbe.slice(0, -1)), false);
});

test('page_checks: a browser without a feature the program needs is told which, and what to do', () => {
    const cases = [
        { name: 'everything there', env: fullBrowser(), says: null },
        { name: 'no WebAssembly', env: fullBrowser({ WebAssembly: undefined }), says: /no WebAssembly.*Safari 16\.4/ },
        { name: 'a validator without vectors', env: fullBrowser({ WebAssembly: withoutSimd }), says: /no SIMD.*Firefox 89/ },
        { name: 'a validator that throws', env: fullBrowser({ WebAssembly: { ...withoutSimd, validate: () => { throw new Error('x'); } } }), says: /no SIMD/ },
        { name: 'an isolated page without SharedArrayBuffer', env: fullBrowser({ SharedArrayBuffer: undefined }), says: /no SharedArrayBuffer.*Safari gives it/ },
        { name: 'plain http off localhost', env: fullBrowser({ crossOriginIsolated: false, isSecureContext: false }), says: /http from 192\.0\.2\.7:8080.*use https/ },
        { name: 'no service workers', env: fullBrowser({ crossOriginIsolated: false, navigator: {} }), says: /no service workers.*private window/ },
        { name: 'not isolated yet, the service worker still to come', env: fullBrowser({ crossOriginIsolated: false }), says: null },
    ];
    for (const { name, env, says } of cases) {
        const line = page.whatIsMissing(env, false);
        if (says === null) assert.equal(line, null, name);
        else assert.match(line ?? '', says, name);
        if (line) assert.ok(!line.includes('\n'), `${name}: one line`);
    }
    assert.match(page.whatIsMissing(fullBrowser({ crossOriginIsolated: false }), true), /did not isolate/,
                 'still not isolated after the service worker reload');
});

test('page_checks: the screen is shown at the largest whole scale that fits, else shrunk to fit', () => {
    // screen, room (CSS pixels), devicePixelRatio -> shown size in CSS pixels
    const cases = [
        [[640, 200], [2536, 1300], 1, { width: 1920, height: 600 }],
        [[640, 200], [1256, 700], 2, { width: 960, height: 300 }],
        [[640, 200], [640, 200], 1, { width: 640, height: 200 }],
        [[640, 200], [366, 700], 3, { width: 366, height: 366 * 200 / 640 }],
        [[640, 400], [1000, 500], 1, { width: 640, height: 400 }],
        [[640, 200], [700, 300], 1.5, { width: 640, height: 200 }],
        [[640, 200], [1000, 300], 1.5, { width: 640 * 2 / 1.5, height: 200 * 2 / 1.5 }],
    ];
    for (const [[w, h], [rw, rh], ratio, expected] of cases) {
        const size = page.fitSize(w, h, rw, rh, ratio);
        assert.deepEqual(size, expected, `${w}x${h} in ${rw}x${rh} at ${ratio}`);
        assert.ok(size.width <= rw && size.height <= rh, 'inside the room');
        const device = size.width * ratio;
        if (size.width >= w && Number.isInteger(ratio)) assert.equal(device % w, 0, 'whole device pixels per screen pixel');
    }
    assert.equal(page.fitSize(640, 200, 0, 100, 1), null, 'no room');
});
