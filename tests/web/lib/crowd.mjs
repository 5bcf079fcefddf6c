// A crowded core for the page's worker threads, the browser's form of the native suites' hold on the
// program thread (the window probe's program_hold): every Web Worker thread of the browser's content processes (the runtime's program, timer and
// housekeeping threads) is moved onto one processor at a low priority beside a process that spins
// there, so the measurement lasts long enough for a key sent on sight of the banner to fall into it.
// The browser's own threads, and with them its event handling and painting, keep their processors.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

import { processesBelow } from './util.mjs';

// Worker threads as the three browsers name them ("DedicatedWorker thread", "DOM Worker", "WebCore: Worker").
const workerThread = /^(DedicatedWorker|DOM Worker|WebCore: Worker)/;

// Worker thread ids in the processes below the browser's own (its content processes; for WebKit, the
// browser below its driver and the web processes below that).
function workerThreads(browserPid) {
    const found = [];
    for (const pid of processesBelow(browserPid)) {
        try {
            for (const tid of readdirSync(`/proc/${pid}/task`))
                if (workerThread.test(readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8'))) found.push(Number(tid));
        } catch {} // gone meanwhile
    }
    return found;
}

function lastProcessor() {
    const allowed = readFileSync('/proc/self/status', 'utf8').match(/Cpus_allowed_list:\s*(\S+)/);
    const last = allowed ? allowed[1].split(',').pop().split('-').pop() : '0';
    return String(Number(last) || 0);
}

// Crowds the browser's worker threads until stop(); threads started later are caught by a rescan.
export function crowdWorkers(browserPid) {
    const cpu = lastProcessor();
    const spinner = spawn('taskset', ['-c', cpu, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
    const endSpinner = () => spinner.kill('SIGKILL');
    process.once('exit', endSpinner);
    const crowded = new Set();
    const scan = () => {
        for (const tid of workerThreads(browserPid)) {
            if (crowded.has(tid)) continue;
            try {
                execFileSync('taskset', ['-p', '-c', cpu, String(tid)], { stdio: 'ignore' });
                execFileSync('renice', ['-n', '10', '-p', String(tid)], { stdio: 'ignore' });
                crowded.add(tid);
            } catch {} // a thread that ended meanwhile
        }
    };
    scan();
    const timer = setInterval(scan, 100);
    return {
        threads: () => crowded.size,
        stop: () => {
            clearInterval(timer);
            endSpinner();
            process.off('exit', endSpinner);
            // The threads keep their low place: each page is closed after its test.
        },
    };
}
