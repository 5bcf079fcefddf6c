#!/usr/bin/env bash
# Builds the web version: installs what is missing (tools/ensure_deps.sh web), builds the
# program in Release for the browser in build/web and prints, as the first line of standard output, the
# folder that holds index.html; any static web server can serve that folder (tools/serve_web.sh does).
# Building reports on standard error.
# Usage: tools/build_web.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2
build=${1:-build/web}

source tools/web_env.sh
web_env_prepare
mkdir -p "$build"

# Two runs started together build one after the other rather than in the same folder at once.
(
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "zantrel: configuring a Release web build in $build"
        emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF
    fi
    cmake --build "$build" --target zantrel
) 9>>"$build/.build.lock"
for file in index.html zantrel.js zantrel.wasm zantrel.worker.js; do
    [ -f "$build/$file" ] || { echo "build_web: $build/$file is missing"; exit 1; }
done
printf '%s\n' "$(cd "$build" && pwd)" >&3
