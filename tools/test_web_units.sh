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
# Everything: the test programs, and the page with the program and the error-dialog test program that
# the browser suite serves from this same folder.
web_build "$build" ON

echo "test_web_units: running under node ($(node --version))"
cd "$build"
ctest --output-on-failure --timeout 900 -L unit "$@"
