#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch or incrementally, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
source tools/virtual_display.sh
cd "$build"
ctest --output-on-failure --timeout 600 -j2 "$@"
