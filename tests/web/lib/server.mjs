// The web folder served the plainest way: Python's own static server on 127.0.0.1, on a port it picks
// itself, with no headers of ours, so the page has to arrange its own cross-origin isolation.
import { spawn } from 'node:child_process';

// The same server with the two isolation headers on every response, as a host configured for them sends.
const isolatingServer = `
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()
http.server.test(HandlerClass=functools.partial(Handler, directory=sys.argv[3]), port=int(sys.argv[1]), bind=sys.argv[2])
`;

// Starts the server for `folder`; resolves to { url, port, stop } once it listens. A port given is taken
// again (a site's origin, and with it its service worker and caches, lives on one port). `bind`: another
// address of this machine to listen on (one that is not loopback is an http address a browser does not
// trust). `isolationHeaders`: the server sends COOP and COEP itself.
export function serveFolder(folder, { python = process.env.PYTHON || 'python3', port: wanted = 0, bind = '127.0.0.1', isolationHeaders = false } = {}) {
    return new Promise((resolve, reject) => {
        // Port 0: the system gives a free port, which the server then prints; no race with another run.
        const args = isolationHeaders
            ? ['-u', '-c', isolatingServer, String(wanted), bind, folder]
            : ['-u', '-m', 'http.server', String(wanted), '--bind', bind, '--directory', folder];
        const child = spawn(python, args, { stdio: ['ignore', 'pipe', 'pipe'] });
        // Never left behind, however the suite ends.
        process.once('exit', () => child.kill('SIGKILL'));
        let seen = '';
        const timer = setTimeout(() => fail(new Error(`the static server did not start: ${seen}`)), 15000);
        const fail = (error) => {
            clearTimeout(timer);
            child.kill('SIGKILL');
            reject(error);
        };
        const look = (chunk) => {
            seen += chunk;
            const port = /port (\d+)/.exec(seen);
            if (!port) return;
            clearTimeout(timer);
            child.stdout.off('data', look);
            child.stdout.resume(); // the request log is not kept
            child.stderr.resume();
            resolve({
                url: `http://${bind.includes(':') ? `[${bind}]` : bind}:${port[1]}/`,
                port: Number(port[1]),
                stop: () =>
                    new Promise((done) => {
                        if (child.exitCode !== null || child.signalCode !== null) return done();
                        child.once('exit', done);
                        child.kill('SIGTERM');
                    }),
            });
        };
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', look);
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (chunk) => (seen += chunk));
        child.once('error', fail);
        child.once('exit', (code) => fail(new Error(`the static server ended (${code}): ${seen}`)));
    });
}
