// One measurement of the web build in one browser, for bench/web_vs_native.sh: the web folder served by
// a plain static server (no headers), a fresh browser as the browser suite launches it (tests/web/lib:
// Chromium, Firefox ESR, or WebKitGTK's MiniBrowser through its WebDriver), one page, one JSON line on
// standard output.
//   --what page   the benchmark's page (index.html, zantrel.js): the printed result read off the canvas
//                 with the window probe's glyph matcher, and the WebAssembly memory's size at the result;
//                 --program zantrel_heap runs the program's twin that also says how much heap is in use
//   --what loop   index.html?program=web_loop_bench: the measured loop and the store limit in one worker,
//                 the JSON the bench prints to the console
// Usage: node browser_bench.mjs --web FOLDER --browser chromium|firefox|webkit --what page|loop
//                               [--probe WINDOW_PROBE] [--program NAME] [--repetitions N]
import { launchBrowser } from '../../tests/web/lib/browsers.mjs';
import { serveFolder } from '../../tests/web/lib/server.mjs';
import { useProbe, waitSteadyRows } from '../../tests/web/lib/screen.mjs';
import { inPage, waitInPage } from '../../tests/web/lib/page.mjs';

const options = { what: 'page', program: 'zantrel', repetitions: '15', timeout: '180' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.web || !options.browser) {
    console.error('usage: browser_bench.mjs --web FOLDER --browser chromium|firefox|webkit --what page|loop');
    process.exit(2);
}
if (options.probe) useProbe(options.probe);
const timeoutMs = Number(options.timeout) * 1000;

// The page's WebAssembly memory and, from the twin, the heap: read in the page while the program waits.
function memoryInPage() {
    const m = self.Module;
    const memory = m && m.wasmMemory ? m.wasmMemory.buffer.byteLength : null;
    const heap = m && typeof m._zantrel_bench_heap_in_use === 'function'
        ? { in_use: m._zantrel_bench_heap_in_use(), taken: m._zantrel_bench_heap_taken(), top: m._zantrel_bench_heap_top() }
        : null;
    return { memory_bytes: memory, heap };
}

// The bench's lines from the page's console.log, wrapped in the page (and wrapped again after the reload
// the page may make of itself for cross-origin isolation): WebKit's driver hands out no console messages.
function benchLinesInPage() {
    if (!self.__benchLines) {
        const lines = (self.__benchLines = []);
        const log = console.log;
        console.log = function (...parts) {
            const text = parts.map(String).join(' ');
            if (text.startsWith('web_loop_bench: ')) lines.push(text);
            return log.apply(this, parts);
        };
    }
    return self.__benchLines;
}

async function loopByPolling(page, url) {
    await page.goto(url);
    const deadline = Date.now() + timeoutMs;
    let lines = [];
    while (Date.now() < deadline) {
        lines = await inPage(page, benchLinesInPage);
        const result = lines.find((text) => text.startsWith('web_loop_bench: result '));
        if (result) return JSON.parse(result.slice('web_loop_bench: result '.length));
        await new Promise((resolve) => setTimeout(resolve, 250));
    }
    throw new Error(`no result in ${options.timeout} s: ${lines.join(' | ')}`);
}

async function measure(page, baseUrl) {
    if (options.what === 'loop' && options.browser === 'webkit')
        return loopByPolling(page, new URL(`index.html?program=web_loop_bench&arg=${options.repetitions}`, baseUrl).href);
    if (options.what === 'loop') {
        let resolveResult;
        const result = new Promise((resolve) => (resolveResult = resolve));
        const lines = [];
        page.on('console', (message) => {
            const text = message.text();
            if (!text.startsWith('web_loop_bench: ')) return;
            lines.push(text);
            if (text.startsWith('web_loop_bench: result ')) resolveResult(JSON.parse(text.slice('web_loop_bench: result '.length)));
        });
        await page.goto(new URL(`index.html?program=web_loop_bench&arg=${options.repetitions}`, baseUrl).href);
        const timer = new Promise((_, reject) => setTimeout(() => reject(new Error(`no result in ${options.timeout} s: ${lines.join(' | ')}`)), timeoutMs));
        return Promise.race([result, timer]);
    }
    await page.goto(new URL(options.program === 'zantrel' ? 'index.html' : `index.html?program=${options.program}`, baseUrl).href);
    const rows = await waitSteadyRows(page, (r) => r[4].startsWith('Result: '), timeoutMs);
    if (!rows.length) throw new Error(`no result on the canvas within ${options.timeout} s`);
    const printed = Number(rows[4].slice('Result:'.length));
    const memory = await inPage(page, memoryInPage);
    const isolated = await waitInPage(page, () => self.crossOriginIsolated, 1000);
    return { printed, result_row: rows[4], isolated: !!isolated, ...memory };
}

const server = await serveFolder(options.web);
const browser = await launchBrowser(options.browser);
let code = 0;
try {
    const page = options.browser === 'webkit'
        ? await browser.browser.newPage()
        : (await browser.browser.defaultBrowserContext().pages())[0] || (await browser.browser.defaultBrowserContext().newPage());
    const version = await browser.browser.version();
    const measured = await measure(page, server.url);
    process.stdout.write(JSON.stringify({ browser: options.browser, version, what: options.what, program: options.program, ...measured }) + '\n');
} catch (error) {
    console.error(`browser_bench (${options.browser}, ${options.what}): ${error.stack || error}`);
    code = 1;
} finally {
    await browser.close();
    await server.stop();
}
process.exit(code);
