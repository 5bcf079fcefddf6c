// Small helpers every part of the suite uses.
import { readdirSync, readFileSync } from 'node:fs';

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

// The ids of the processes below pid, children before their own children; a process that ends
// while the table is read is left out.
export function processesBelow(pid) {
    const byParent = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
            const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (!byParent.has(parent)) byParent.set(parent, []);
            byParent.get(parent).push(Number(entry));
        } catch {} // gone meanwhile
    }
    const found = [];
    const visit = (parent) => {
        for (const child of byParent.get(parent) || []) {
            found.push(child);
            visit(child);
        }
    };
    visit(pid);
    return found;
}
