#!/usr/bin/env bash
# The unit tests of the web build: compiled with emcc (GoogleTest from Debian's own sources) in
# build/web-test and run under node by ctest, with everything they need installed first (Debian's
# emscripten, nodejs, googletest's sources). Exits with ctest's status; everything it writes goes to
# standard error. Arguments go to ctest, e.g. tools/test_web_units.sh -R strings.
# Usage: tools/test_web_units.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
exec 1>&2
build=build/web-test

source tools/web_env.sh
web_env_prepare
mkdir -p "$build"

(
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "test_web_units: configuring the web unit tests in $build"
        emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=ON -DZANTREL_BENCH=OFF
    fi
    # Everything: the test programs, and the page with the program and the error-dialog test program
    # that the browser suite serves from this same folder.
    echo "test_web_units: building"
    cmake --build "$build"
) 9>>"$build/.build.lock"

echo "test_web_units: running under node ($(node --version))"
cd "$build"
ctest --output-on-failure --timeout 900 -L unit "$@"
