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
web_build "$build" OFF zantrel
for file in index.html zantrel.js zantrel.wasm zantrel.worker.js; do
    [ -f "$build/$file" ] || { echo "build_web: $build/$file is missing"; exit 1; }
done
printf '%s\n' "$(cd "$build" && pwd)" >&3
