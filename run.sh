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
# No display of our own: run on the virtual one, answer the two key prompts through the window probe and
# print the screen's text as it stands at the closing prompt.
cmake --build "$build" --target window_probe >/dev/null
probe="$build/tools/window_probe"
"$build/zantrel" "$@" &
zantrel_pid=$!
screen_text() { "$probe" text Zantrel 2>/dev/null || true; }
wait_for_text() {
    until [[ "$(screen_text)" == *"$1"* ]]; do
        kill -0 "$zantrel_pid" 2>/dev/null || return 1
        sleep 0.2
    done
}
if wait_for_text "Result:"; then
    "$probe" keys Zantrel space >/dev/null
    wait_for_text "Press any key to continue" && screen_text
    "$probe" keys Zantrel space >/dev/null
fi
wait "$zantrel_pid"
