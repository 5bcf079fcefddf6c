#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch or incrementally, and runs every test: once
# plainly, once for the Windows build under Wine and once for the 64-bit ARM build under qemu-user (both
# on x86-64 machines only), once for the web build under node and in three browsers, once under
# AddressSanitizer with UndefinedBehaviorSanitizer, once under ThreadSanitizer, then the fuzz targets for
# a bounded time. Arguments go to ctest for the plain pass only.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/ensure_deps.sh
source tools/virtual_display.sh

# Builds in folder $1 with the extra CMake arguments that follow.
build() {
    local folder=$1
    shift
    echo "== building $folder" >&2
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$folder"
}

# Tests run side by side on half the processors, from 2 up to 8: the end-to-end suites, which share the
# display, still run one at a time, so this speeds up the unit tests, and leaves the rest of the machine
# to the programs under test.
test_jobs=$(($(nproc) / 2))
test_jobs=$((test_jobs < 2 ? 2 : test_jobs > 8 ? 8 : test_jobs))

build build/test
(cd build/test && ctest --output-on-failure --timeout 900 -j"$test_jobs" "$@")
[ $# -eq 0 ] || exit 0

# The passes of cross-builds belong to x86-64 machines: Wine, mingw-w64 and NSIS run there, and on an
# arm64 machine the plain pass above already is the arm64 build's.
host_architecture=$(dpkg --print-architecture)

# The Windows build, cross-compiled, under Wine on the same display: its unit tests, the real program
# driven from the Linux build's end-to-end suite, and the zip and installer it ships in.
if [ "$host_architecture" == amd64 ]; then
    echo "== the Windows pass" >&2
    mapfile -t windows_files < <(bash tools/build_windows.sh)
    [ ${#windows_files[@]} -eq 3 ] || { echo "tools/build_windows.sh failed" >&2; exit 1; }
    windows_deps=$(bash tools/windows_deps.sh)
    build build/windows/test -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
          -DZANTREL_WINDOWS_DEPS="$windows_deps" -DZANTREL_BENCH=OFF
    source tools/wine_env.sh
    wine_start
    (cd build/windows/test && ctest --output-on-failure --timeout 300 -j"$test_jobs")
    (cd build/test && ZANTREL_WINDOWS_EXE="${windows_files[0]}" ZANTREL_WINDOWS_TEST_BUILD="$PWD/../windows/test" \
         ctest --output-on-failure --timeout 900 -L '^e2e_windows$')
    bash tests/windows/package_test.sh "${windows_files[@]}"
    wine_stop

    # The 64-bit ARM build, cross-compiled, under qemu-user on the same display: its unit tests through the
    # emulator CMake names, its real programs driven from this machine's end-to-end suite and window probe,
    # and the .deb it ships in. ctest's timeouts end a test with SIGKILL, which a hung qemu cannot ignore.
    echo "== the arm64 pass" >&2
    mapfile -t arm64_files < <(bash tools/build_arm64.sh)
    [ ${#arm64_files[@]} -eq 2 ] || { echo "tools/build_arm64.sh failed" >&2; exit 1; }
    build build/arm64/test -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake"
    (cd build/arm64/test && ctest --output-on-failure --timeout 600 -j"$test_jobs" -L '^unit$')
    (cd build/test && ZANTREL_ARM64_BUILD="$PWD/../arm64/test" ctest --output-on-failure --timeout 900 -L '^e2e_arm64$')
    ZANTREL_WINDOW_PROBE="$PWD/build/test/tools/window_probe" bash tests/package/arm64_package_test.sh "${arm64_files[@]}"
fi

# The web build: its unit tests compiled with emcc and run under node, then the page in Debian's
# Chromium, Firefox ESR and WebKitGTK, served from the same folder (the program, the page and the
# error-dialog test program beside the tests), read through the plain pass's window probe.
echo "== the web pass" >&2
bash tools/test_web_units.sh -j"$test_jobs"
ZANTREL_WINDOW_PROBE="$PWD/build/test/tools/window_probe" bash tools/test_web_e2e.sh build/web-test

# Every sanitizer report aborts the program that made it (the build says so), and with it the test. The
# suites labelled `e2e_process` (how the process ends when its server, a signal or a limit ends it) are
# left to the plain pass: what they check is exit codes and lines, and they are whole-program runs.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
build build/asan -DZANTREL_SANITIZE=address,undefined -DZANTREL_BENCH=OFF
(cd build/asan && ctest --output-on-failure --timeout 900 -j"$test_jobs" -E '^run_script\.' -LE '^e2e_process$')

export TSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/thread_suppressions.txt halt_on_error=1 second_deadlock_stack=1"
build build/tsan -DZANTREL_SANITIZE=thread -DZANTREL_BENCH=OFF
(cd build/tsan && ctest --output-on-failure --timeout 900 -j"$test_jobs" -E '^run_script\.' -LE '^e2e_process$')

# A fixed seed, so that what fails here fails the same way on the next run and on a developer's machine;
# ZANTREL_FUZZ_SEED= (empty) explores afresh instead.
ZANTREL_FUZZ_SEED="${ZANTREL_FUZZ_SEED-1}" bash tools/run_fuzzers.sh "${ZANTREL_FUZZ_SECONDS:-60}"
