// Small helpers every part of the suite uses.

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs fn in the page, again after a navigation (the page reloads itself once to become cross-origin
// isolated, and its run-again button reloads it) destroyed the context it was running in.
export async function inPage(page, fn, ...args) {
    for (let attempt = 0; ; ++attempt) {
        try {
            return await page.evaluate(fn, ...args);
        } catch (error) {
            const lost = /context|navigat|detached|destroyed|no such (frame|node)|DiscardedBrowsingContext/i.test(String(error));
            if (!lost || attempt >= 100) throw error;
            await sleep(50);
        }
    }
}
