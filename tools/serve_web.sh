#!/usr/bin/env bash
# Serves the web build's site on 127.0.0.1 with a plain static server (Python's; the page arranges its
# own cross-origin isolation) and prints the URL to open. Builds the site first when it is not there.
# Usage: tools/serve_web.sh [PORT [FOLDER]]   (PORT defaults to 8080, FOLDER to the site in build/web/site;
#                                             a web build folder serves its test programs too)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
folder=${2:-build/web/site}
if [ ! -f "$folder/index.html" ] || [ ! -f "$folder/zantrel.js" ]; then
    [ $# -lt 2 ] || { echo "serve_web: no web build in $folder" >&2; exit 1; }
    folder=$(tools/build_web.sh | sed -n 1p)
fi
echo "http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >&2
