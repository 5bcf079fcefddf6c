// The site as someone who puts it on a host meets it: the folder the web build makes (site/ beside the
// build's program, and its zip) holds the page and the program alone; its manifest and icons make it
// installable; a first visit keeps it, so that with the server stopped and the browser's HTTP cache
// emptied a reload still runs the benchmark; and a rebuilt site served on the same address is what the
// next visit runs, offline too. Each scenario is given to the suite's `it` with the session of one browser.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { closePage, inPage, openPage, statusText, waitInPage } from '../lib/page.mjs';
import { sleep, waitSteadyRows } from '../lib/screen.mjs';
import { serveFolder } from '../lib/server.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const makeSite = join(root, 'tools', 'make_web_site.py');
const python = process.env.PYTHON || 'python3';
const measurementLimitMs = 180000; // as the suite's: well under a second idle, far longer crowded
const settleLimitMs = 60000; // a service worker installed and its cache filled, on a crowded machine

// What a host gets, and nothing else: the page's files, the program and its icons.
const siteFiles = [
    ...readdirSync(join(root, 'packaging', 'web')).filter((name) => name !== 'CMakeLists.txt'),
    'zantrel.js', 'zantrel.wasm', 'zantrel.worker.js', 'zantrel-192.png', 'zantrel-512.png',
].sort();

const resultShown = (rows) => rows[4].startsWith('Result: ');
const versionOf = (folder) => /^const siteVersion = '([0-9a-f]+)';$/m.exec(readFileSync(join(folder, 'coi-service-worker.js'), 'utf8'))?.[1];
// Which of two builds a page runs: the later one's page carries its name.
const buildOf = (page) => inPage(page, () => document.querySelector('meta[name="zantrel-build"]')?.content ?? 'first');

// Two copies of the site folder `site` in a scratch folder: `first`, a few seconds older, as a rebuild
// would find it (a server that tells changes by the second, as Python's does, must not call the later
// files unchanged; no more than that, or the HTTP cache would call the first build's files fresh for
// minutes, and answer for the worker where it cannot be emptied), and `later`, whose page is marked with
// its name, not sealed yet.
function twoBuilds(site, name) {
    const scratch = mkdtempSync(join(tmpdir(), 'zantrel-site-'));
    const first = join(scratch, 'first');
    const later = join(scratch, name);
    cpSync(site, first, { recursive: true });
    cpSync(site, later, { recursive: true });
    const before = new Date(Date.now() - 3000);
    for (const file of readdirSync(first)) utimesSync(join(first, file), before, before);
    const index = join(later, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('</head>', `<meta name="zantrel-build" content="${name}">\n</head>`));
    return { scratch, first, later };
}

// In the page: the names of the origin's caches, and how many entries the one of build `version` holds
// (null when there is none). Only that one is opened, and a build's worker never deletes its own cache:
// opening one that the worker has just deleted would make it anew, empty, and it would stay for good.
async function cachesInPage(version) {
    const names = await caches.keys();
    const own = names.find((name) => name.endsWith(` ${version}`));
    return { names, entries: own ? (await (await caches.open(own)).keys()).length : null };
}

// Waits until the scope's only cache is the one of `version`, holding every file but the worker.
async function expectOnlyCache(page, version, where) {
    const wanted = (found) => found.names.length === 1 && found.entries === siteFiles.length - 1;
    const deadline = Date.now() + settleLimitMs;
    let found = await inPage(page, cachesInPage, version);
    while (!wanted(found) && Date.now() < deadline) {
        await sleep(100);
        found = await inPage(page, cachesInPage, version);
    }
    assert.ok(wanted(found), `${where}: one cache, of build ${version}, with ${siteFiles.length - 1} files; seen ${JSON.stringify(found)}`);
}

// The browser's HTTP cache emptied, where its driver can: Chromium's, through its own protocol.
async function emptyHttpCache(session, page) {
    if (session.kind !== 'chromium') {
        console.log(`  ${session.kind}: the driver has no command to empty the HTTP cache; the service worker revalidates past it anyway`);
        return;
    }
    const cdp = await page.createCDPSession();
    try {
        await cdp.send('Network.clearBrowserCache');
    } finally {
        await cdp.detach();
    }
}

async function serverIsGone(url) {
    try {
        await fetch(url);
        return false;
    } catch {
        return true;
    }
}

// Loads the page again in its tab (a reload where the driver has it) and waits for it to run to its
// result; the rows of that result.
async function reloadRuns(page, url, where) {
    if (typeof page.reload === 'function') await page.reload({ waitUntil: 'load', timeout: 60000 }).catch((error) => page.log?.push(`reload: ${error.message}`));
    else await page.goto(url, { waitUntil: 'load', timeout: 60000 });
    const ready = await waitInPage(page, () => self.crossOriginIsolated && !!document.getElementById('screen'), 60000);
    assert.ok(ready, `${where}: the page did not load: ${JSON.stringify(await inPage(page, () => document.body?.innerText ?? '').catch(String))}`);
    return runsToResult(page, where);
}

async function runsToResult(page, where) {
    const rows = await waitSteadyRows(page, resultShown, measurementLimitMs);
    assert.ok(rows.length, `${where}: no result; status "${await statusText(page)}"\n${(page.log || []).join('\n')}`);
    console.log(`  ${where}: ${rows[4]}`);
    return rows;
}

// The width and height of a PNG, from its header.
function pngSize(bytes) {
    assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', 'a PNG');
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The zip's entries as { name: sha256 hex }, read by Python's own zipfile.
function zipEntries(zip) {
    const script = 'import hashlib, json, sys, zipfile\n' +
        'z = zipfile.ZipFile(sys.argv[1])\n' +
        'print(json.dumps({i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}))\n';
    return JSON.parse(execFileSync(python, ['-c', script, zip], { encoding: 'utf8' }));
}

// The first visit's page, and the site kept by then; with the server stopped and the HTTP cache emptied,
// a reload of it runs to the result.
async function keptOffline(session, page, server, version, where) {
    await expectOnlyCache(page, version, `${where}, once visited`);
    await server.stop();
    assert.ok(await serverIsGone(server.url), 'the server is stopped');
    await emptyHttpCache(session, page);
    await reloadRuns(page, server.url, `${where}, a reload with the server stopped`);
}

export function siteScenarios(session, it, web) {
    const site = join(web, 'site');

    it('the site folder and its zip hold the page and the program alone, and its manifest and icons make it installable', async () => {
        assert.ok(existsSync(site), `no site in ${web}: build the web build's zantrel_site target`);
        assert.deepEqual(readdirSync(site).sort(), siteFiles, 'the site folder holds the site and nothing else');
        const zips = readdirSync(web).filter((name) => /^zantrel-\d+\.\d+\.\d+-web\.zip$/.test(name));
        assert.equal(zips.length, 1, `one zip of the site beside it, seen ${JSON.stringify(zips)}`);
        const top = zips[0].replace(/\.zip$/, '');
        const hashes = Object.fromEntries(siteFiles.map((name) =>
            [`${top}/${name}`, createHash('sha256').update(readFileSync(join(site, name))).digest('hex')]));
        assert.deepEqual(zipEntries(join(web, zips[0])), hashes, 'the zip is the site folder, in one top folder');

        const server = await serveFolder(site);
        // Chromium offers no install to a private context, so there the page opens in the browser's own
        // profile (a server on a new port is a new origin, with no worker of an earlier run).
        const context = session.kind === 'chromium' ? null : await session.browser.createBrowserContext();
        try {
            const page = await openPage(context ?? session.browser, server.url, '');
            const manifest = await inPage(page, async () => {
                const link = document.querySelector('link[rel="manifest"]');
                if (!link) return null;
                const response = await fetch(link.href);
                const text = await response.text();
                const parsed = JSON.parse(text);
                const icons = [];
                for (const icon of parsed.icons || []) {
                    const bitmap = await createImageBitmap(await (await fetch(new URL(icon.src, link.href))).blob());
                    icons.push({ ...icon, drawn: `${bitmap.width}x${bitmap.height}` });
                }
                return { ...parsed, icons, theme: document.querySelector('meta[name="theme-color"]')?.content };
            });
            assert.ok(manifest, 'the page links its manifest');
            assert.equal(manifest.name, 'Zantrel');
            assert.equal(manifest.short_name, 'Zantrel');
            assert.equal(manifest.display, 'standalone');
            assert.equal(new URL(manifest.start_url, server.url).href, server.url, 'it starts at the site');
            assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/i);
            assert.match(manifest.background_color, /^#[0-9a-f]{6}$/i);
            assert.equal(manifest.theme, manifest.theme_color, "the page's theme colour is the manifest's");
            assert.deepEqual(manifest.icons.map((icon) => [icon.sizes, icon.type, icon.drawn]),
                [['192x192', 'image/png', '192x192'], ['512x512', 'image/png', '512x512']], 'the icons, each drawn at its size');
            for (const size of [192, 512])
                assert.deepEqual(pngSize(readFileSync(join(site, `zantrel-${size}.png`))), { width: size, height: size });

            if (session.kind === 'chromium') {
                // Installable as Chromium judges it, once the service worker controls the page.
                const cdp = await page.createCDPSession();
                try {
                    const { errors, data } = await cdp.send('Page.getAppManifest');
                    assert.deepEqual(errors, [], 'the manifest parses without errors');
                    assert.ok(JSON.parse(data).icons.length === 2);
                    let installability = null;
                    const deadline = Date.now() + settleLimitMs;
                    do {
                        installability = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors;
                        if (!installability.length) break;
                        await sleep(200);
                    } while (Date.now() < deadline);
                    assert.deepEqual(installability, [], 'Chromium finds nothing against installing it');
                } finally {
                    await cdp.detach();
                }
            }
            await closePage(page);
        } finally {
            await context?.close();
            await server.stop();
        }
    });

    it('a visit keeps the site: the server stopped and the HTTP cache emptied, a reload runs to the result; a rebuilt site is what the next visit runs', async () => {
        assert.ok(existsSync(site), `no site in ${web}: build the web build's zantrel_site target`);
        // Two builds of the site: this one, and a rebuilt one with a changed page, sealed as the build seals.
        const { scratch, first, later: rebuilt } = twoBuilds(site, 'rebuilt');
        const printed = execFileSync(python, [makeSite, 'seal', rebuilt], { encoding: 'utf8' }).trim();
        const versions = { first: versionOf(first), rebuilt: versionOf(rebuilt) };
        assert.equal(printed, versions.rebuilt, 'sealing prints the version it wrote');
        assert.ok(versions.first && versions.rebuilt && versions.first !== versions.rebuilt, `a changed file changes the version: ${JSON.stringify(versions)}`);

        let server = await serveFolder(first);
        const { port, url } = server;
        const context = await session.browser.createBrowserContext();
        try {
            // The first visit: isolated by the worker, which keeps the whole site by the time it controls the page.
            const page = await openPage(context, url, '');
            await runsToResult(page, 'the first visit');
            await keptOffline(session, page, server, versions.first, 'the first build');
            assert.equal(await buildOf(page), 'first');

            // The rebuilt site on the same address: the next visit runs it, and its cache replaces the old one.
            server = await serveFolder(rebuilt, { port });
            const next = await openPage(context, url, '');
            await runsToResult(next, 'the next visit after a rebuild');
            assert.equal(await buildOf(next), 'rebuilt', 'the next visit runs the rebuilt site');
            await closePage(page);
            await keptOffline(session, next, server, versions.rebuilt, 'the rebuilt site');
            assert.equal(await buildOf(next), 'rebuilt', 'offline, the rebuilt site is what is kept');
            await closePage(next);
        } finally {
            await context.close();
            await server.stop();
            rmSync(scratch, { recursive: true, force: true });
        }
    });

    it('a rebuilt site whose files do not match its list is not kept, and the copy before it still runs offline', async () => {
        assert.ok(existsSync(site), `no site in ${web}: build the web build's zantrel_site target`);
        const { scratch, first, later: torn } = twoBuilds(site, 'torn');
        // Sealed, then a file changed under it: a host caught half way through taking a new build.
        execFileSync(python, [makeSite, 'seal', torn]);
        writeFileSync(join(torn, 'zantrel.css'), readFileSync(join(torn, 'zantrel.css'), 'utf8') + '\n/* changed after sealing */\n');

        let server = await serveFolder(first);
        const { port, url } = server;
        const context = await session.browser.createBrowserContext();
        try {
            const page = await openPage(context, url, '');
            await runsToResult(page, 'the first visit');
            await expectOnlyCache(page, versionOf(first), 'after the first visit');
            await server.stop();
            server = await serveFolder(torn, { port });
            const next = await openPage(context, url, '');
            await runsToResult(next, 'the visit to the torn build');
            assert.equal(await buildOf(next), 'torn', 'online, the page is what the server serves');
            await closePage(page);
            // The torn build's worker installed (its cache made, and left empty) and in charge.
            const settled = await waitInPage(next, async (wanted) => {
                const registration = await navigator.serviceWorker.getRegistration();
                const names = await caches.keys();
                return !!registration?.active && !registration.installing && !registration.waiting &&
                    names.some((name) => name.endsWith(` ${wanted}`));
            }, settleLimitMs, versionOf(torn));
            assert.ok(settled, `the torn build's worker took over; caches ${JSON.stringify(await inPage(next, cachesInPage, versionOf(torn)))}`);
            await server.stop();
            await emptyHttpCache(session, next);
            await reloadRuns(next, url, 'a reload of the torn build with the server stopped');
            assert.equal(await buildOf(next), 'first', 'offline, the first build answers whole');
            await closePage(next);
        } finally {
            await context.close();
            await server.stop();
            rmSync(scratch, { recursive: true, force: true });
        }
    });

    it('served with the isolation headers, the page starts without reloading itself and still keeps the site offline', async () => {
        assert.ok(existsSync(site), `no site in ${web}: build the web build's zantrel_site target`);
        const server = await serveFolder(site, { isolationHeaders: true });
        const context = await session.browser.createBrowserContext();
        try {
            const response = await fetch(new URL('index.html', server.url));
            assert.equal(response.headers.get('cross-origin-embedder-policy'), 'require-corp', 'the server sends the headers');
            const page = await openPage(context, server.url, '');
            const loaded = await inPage(page, () => performance.getEntriesByType('navigation')[0]?.type);
            assert.equal(loaded, 'navigate', 'isolated by the server, the page does not load itself again');
            await runsToResult(page, 'the first visit');
            await keptOffline(session, page, server, versionOf(site), 'the site served with the headers');
            await closePage(page);
        } finally {
            await context.close();
            await server.stop();
        }
    });
}
