#!/usr/bin/env bash
# Builds the web version: installs what is missing (tools/ensure_deps.sh web), builds the program in
# Release for the browser in build/web and prints on standard output two lines: the folder that holds the
# site and nothing else (index.html, its script, style and icons, the manifest, the service worker and
# zantrel.js, .wasm and .worker.js), which any static web server can serve (tools/serve_web.sh does), and
# the zip of that folder. Building reports on standard error.
# Usage: tools/build_web.sh [BUILD_DIR]     (the site is BUILD_DIR/site, the zip beside it)
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2
build=${1:-build/web}

source tools/web_env.sh
web_env_prepare
web_build "$build" OFF zantrel_site
version=$(sed -n 's/^project(zantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
site="$build/site"
zip="$build/zantrel-$version-web.zip"
for file in index.html zantrel.js zantrel.wasm zantrel.worker.js zantrel.webmanifest coi-service-worker.js; do
    [ -f "$site/$file" ] || { echo "build_web: $site/$file is missing"; exit 1; }
done
[ -f "$zip" ] || { echo "build_web: $zip is missing"; exit 1; }
printf '%s\n' "$(cd "$site" && pwd)" "$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")" >&3
