// The page on screens of every size, and the browser taking things away from it: the viewport a phone,
// a tablet or a desktop gives (Chromium's device emulation, with touch), where the screen and the page's
// lines lie in it, the canvas's WebGL context lost and given back, and the tab hidden behind another.
import { inPage, sleep } from './util.mjs';

// Sizes in CSS pixels at a devicePixelRatio; `touch`: a phone or tablet (touch input, mobile layout).
export const devices = [
    { name: 'a phone, 390 x 844 at 3x', width: 390, height: 844, scale: 3, touch: true },
    { name: 'a phone, 360 x 640 at 2x', width: 360, height: 640, scale: 2, touch: true },
    { name: 'a tablet upright, 820 x 1180 at 2x', width: 820, height: 1180, scale: 2, touch: true },
    { name: 'a tablet on its side, 1180 x 820 at 2x', width: 1180, height: 820, scale: 2, touch: true },
    { name: 'a desktop, 2560 x 1440 at 1x', width: 2560, height: 1440, scale: 1, touch: false, atLeast: 2 },
    { name: 'a desktop, 1280 x 800 at 2x', width: 1280, height: 800, scale: 2, touch: false },
];
// The small window Firefox and WebKit are tried at: the screen's 640 CSS pixels fit, barely.
export const smallWindow = { name: 'a small window, 700 x 420', width: 700, height: 420, scale: 1, touch: false };

// The page's viewport set to `device`; touch devices get the mobile layout and touch input, which
// Chromium applies to a page from its next load on.
export async function useDevice(page, device) {
    await page.setViewport({
        width: device.width,
        height: device.height,
        deviceScaleFactor: device.scale,
        isMobile: !!device.touch,
        hasTouch: !!device.touch,
    });
}

// Where the page lays itself out: the canvas's box, its backing store, the viewport, how far the page
// scrolls, and the boxes of the status line, the Run again button and the line about the page, all in
// CSS pixels; `room` is what the viewport leaves the canvas beside the other lines (the page's padding
// and gaps included).
export function placement(page) {
    return inPage(page, () => {
        const box = (element) => {
            if (!element || element.hidden) return null;
            const r = element.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
        };
        const canvas = document.getElementById('screen');
        const main = canvas.parentElement;
        const style = getComputedStyle(main);
        const view = document.documentElement;
        const lines = [...main.children].filter((e) => e !== canvas && e.tagName !== 'DIALOG' && !e.hidden && e.getBoundingClientRect().height);
        const gap = parseFloat(style.rowGap) || 0;
        const others = lines.reduce((sum, e) => sum + e.getBoundingClientRect().height + gap, 0);
        return {
            canvas: box(canvas),
            backing: { width: canvas.width, height: canvas.height },
            viewport: { width: view.clientWidth, height: view.clientHeight },
            scroll: { width: view.scrollWidth, height: view.scrollHeight },
            ratio: devicePixelRatio,
            room: {
                width: view.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
                height: view.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - others,
            },
            status: box(document.getElementById('status')),
            runAgain: box(document.getElementById('run-again')),
            about: box(document.getElementById('about')),
            aboutText: document.getElementById('about')?.innerText ?? '',
        };
    });
}

// True when the box lies wholly inside the viewport (half a pixel of rounding allowed).
export function inside(box, viewport) {
    return !!box && box.left >= -0.5 && box.top >= -0.5 && box.right <= viewport.width + 0.5 && box.bottom <= viewport.height + 0.5;
}

// The page's WebGL context taken away (`lose`) or given back (`restore`) through WEBGL_lose_context, as
// a browser does it on a GPU reset; false when the extension is not there. The extension is asked of
// the context each time it is lost (a context given back gives a new one), and kept for its return.
export function loseContext(page, what) {
    return inPage(page, (how) => {
        const canvas = document.getElementById('screen');
        if (how === 'lose') window.zantrelLoser = canvas.getContext('webgl')?.getExtension('WEBGL_lose_context');
        if (!window.zantrelLoser) return false;
        if (how === 'lose') window.zantrelLoser.loseContext();
        else window.zantrelLoser.restoreContext();
        return true;
    }, what);
}
export const contextLost = (page) => inPage(page, () => document.getElementById('screen').getContext('webgl')?.isContextLost() ?? true);

// Another tab brought to the front, which hides the page (document.visibilityState 'hidden'); its
// `back` brings the page to the front again. Null when the page stayed visible.
export async function hideBehindAnotherTab(context, page, timeoutMs) {
    const other = await context.newPage();
    await other.bringToFront();
    const deadline = Date.now() + timeoutMs;
    while ((await inPage(page, () => document.visibilityState)) !== 'hidden') {
        if (Date.now() >= deadline) {
            await other.close();
            return null;
        }
        await sleep(20);
    }
    return {
        back: async () => {
            await page.bringToFront();
            await other.close();
        },
    };
}
