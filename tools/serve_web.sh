#!/usr/bin/env bash
# Serves the web build on 127.0.0.1 with a plain static server (Python's; the page arranges its own
# cross-origin isolation) and prints the URL to open. Builds it first when it is not there.
# Usage: tools/serve_web.sh [PORT [FOLDER]]   (PORT defaults to 8080, FOLDER to build/web)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
folder=${2:-build/web}
if [ ! -f "$folder/index.html" ] || [ ! -f "$folder/zantrel.js" ]; then
    folder=$(tools/build_web.sh "$folder" | head -n 1)
fi
echo "http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >&2
