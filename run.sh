#!/usr/bin/env bash
# Installs what is missing, builds the benchmark in Release and runs it. Without a display it runs on a
# virtual one, prints the screen's text with the result, answers its key prompts and ends with its exit code.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh
build=build/release
echo "zantrel: building (Release) in $build" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >&2
cmake --build "$build" --target zantrel window_probe >&2
if [ -n "${DISPLAY:-}" ]; then
    exec "$build/zantrel" "$@"
fi
exec tools/headless_run.sh "$build" "$@"
