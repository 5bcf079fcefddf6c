#!/usr/bin/env bash
# Installs what is missing, builds the benchmark in Release and runs it. Without a display it runs on a
# virtual one, prints the screen's text with the result, answers its key prompts and ends with its exit code.
# Standard output holds only the screen's text: installing and building report on standard error.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh >&2
build=build/release
echo "zantrel: building (Release) in $build" >&2
# Two runs started together build one after the other rather than in the same folder at once.
mkdir -p "$build"
(
    flock 9
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >&2
    cmake --build "$build" --target zantrel window_probe >&2
) 9>>"$build/.build.lock"
if [ -n "${DISPLAY:-}" ]; then
    exec "$build/zantrel" "$@"
fi
exec tools/headless_run.sh "$build" "$@"
