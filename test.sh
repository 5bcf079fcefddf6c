#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch or incrementally, and runs every test.
# Arguments go to ctest; with none, the cross-thread tests also run once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
source tools/virtual_display.sh
(cd "$build" && ctest --output-on-failure --timeout 600 -j2 "$@")
if [ $# -eq 0 ]; then
    sanitized=build/tsan
    cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTREL_SANITIZE=thread \
          -DZANTREL_BENCH=OFF >/dev/null
    cmake --build "$sanitized" --target surfaces_tests display_tests
    (cd "$sanitized" && ctest --output-on-failure --timeout 600 -j2 -R '^(surfaces|display)\.')
fi
