#!/usr/bin/env bash
# The browser end-to-end suite of the web build: the page in Debian's Chromium (headless), Firefox ESR and
# WebKitGTK (on an X display, a private Xvfb when none is set), served by a plain static server, read
# through the window probe's glyph matcher. Prints each scenario's outcome and a summary; exits nonzero
# on a failure.
# Usage: tools/test_web_e2e.sh [WEB_FOLDER] [-- RUNNER OPTIONS]
#   WEB_FOLDER   a web build with its tests on: index.html, zantrel.js and the error-dialog test program
#                error_dialog_program.js (default: built here in build/web-e2e)
#   options      for tests/web/run.mjs: --browsers chromium,firefox,webkit --repeat N --only REGEX
# Settings: ZANTREL_WINDOW_PROBE (a built window_probe; else one is built in build/web-e2e-probe),
#           ZANTREL_CHROMIUM, ZANTREL_FIREFOX (the browsers; else found on PATH),
#           ZANTREL_WEBKIT_DRIVER, ZANTREL_MINIBROWSER (WebKitWebDriver, else found on PATH, and the
#           WebKitGTK MiniBrowser it starts, else found in the library's folder),
#           ZANTREL_WEB_E2E_TIMEOUT (seconds for the whole suite, default 2400).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

web=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    web=$(cd "$1" && pwd)
    shift
fi
[ "${1:-}" = "--" ] && shift
bash tools/ensure_deps.sh browsers
if [ -z "$web" ]; then
    source tools/web_env.sh
    web_env_prepare
    web_build build/web-e2e ON zantrel zantrel_site error_dialog_program
    web="$root/build/web-e2e"
fi
[ -f "$web/index.html" ] || { echo "test_web_e2e: no index.html in $web" >&2; exit 1; }

# The glyph matcher is the native suites' own, in the window probe.
probe=${ZANTREL_WINDOW_PROBE:-}
if [ -z "$probe" ]; then
    echo "== building the window probe in build/web-e2e-probe" >&2
    [ -f build/web-e2e-probe/CMakeCache.txt ] ||
        cmake -S . -B build/web-e2e-probe -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_BENCH=OFF >/dev/null
    cmake --build build/web-e2e-probe --target window_probe >&2
    probe="$root/build/web-e2e-probe/tools/window_probe"
fi

# The pinned driver; never a browser of its own (puppeteer-core downloads none, and is told not to).
cd tests/web
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "== installing the pinned npm packages" >&2
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >&2
fi

# Firefox gives WebGL only on a display, and WebKit's MiniBrowser is a window on it.
source "$root/tools/virtual_display.sh"

# The suite runs in a process group of its own, so that whatever it leaves (a static server, a spinner
# of the crowded core) ends with it, also after the time limit.
limit=${ZANTREL_WEB_E2E_TIMEOUT:-2400}
started=$(date +%s)
setsid timeout --kill-after=30 "$limit" node --test-reporter=spec run.mjs --web "$web" --probe "$probe" "$@" &
suite=$!
finish() {
    kill -TERM -- "-$suite" 2>/dev/null || true
    if [ -n "${zantrel_xvfb_pid:-}" ]; then
        kill "$zantrel_xvfb_pid" 2>/dev/null || true
        wait "$zantrel_xvfb_pid" 2>/dev/null || true
    fi
}
trap finish EXIT
status=0
wait "$suite" || status=$?
seconds=$(($(date +%s) - started))
if [ "$status" -eq 0 ]; then
    echo "web e2e: every scenario passed in ${seconds} s ($web)"
elif [ "$status" -eq 124 ]; then
    echo "web e2e: FAILED, the suite did not finish within ${limit} s"
else
    echo "web e2e: FAILED (exit status $status) after ${seconds} s"
fi
exit "$status"
