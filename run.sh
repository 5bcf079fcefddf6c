#!/usr/bin/env bash
# Installs what is missing, builds the benchmark in Release and runs it. Without a display it runs on a
# virtual one, answers its key prompts and prints the screen's text.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target zantrel
if [ -n "${DISPLAY:-}" ]; then
    exec "$build/zantrel" "$@"
fi
source tools/virtual_display.sh
"$build/zantrel" "$@"
