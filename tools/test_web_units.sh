#!/usr/bin/env bash
# The unit tests of the web build: compiled with emcc (GoogleTest from Debian's own sources) in
# build/web-test and run under node by ctest, with everything they need installed first (Debian's
# emscripten, nodejs, googletest's sources). Exits with ctest's status; everything it writes goes to
# standard error. Arguments go to ctest, e.g. tools/test_web_units.sh -R strings.
# Usage: tools/test_web_units.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
exec 1>&2
root=$(pwd)
build=build/web-test

packages=(emscripten nodejs libgtest-dev cmake ninja-build)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    install_line="apt-get -o DPkg::Lock::Timeout=900 update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sh -c "$install_line"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo sh -c "$install_line"
    else
        echo "Missing packages. Run as root: $install_line"
        exit 1
    fi
fi

# The writable copy of emscripten's read-only cache that tools/build_web.sh makes, under the same lock.
cache="$root/build/emscripten-cache"
mkdir -p "$root/build" "$build"
(
    flock 9
    if [ ! -d "$cache/sysroot" ]; then
        echo "test_web_units: copying emscripten's cache to $cache"
        rm -rf "$cache.partial"
        cp -a /usr/share/emscripten/cache "$cache.partial"
        mv "$cache.partial" "$cache"
    fi
) 9>>"$root/build/.emscripten-cache.lock"
export EM_CACHE="$cache" EM_FROZEN_CACHE=0 NODE_PATH=/usr/share/nodejs

(
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "test_web_units: configuring the web unit tests in $build"
        emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=ON -DZANTREL_BENCH=OFF
    fi
    echo "test_web_units: building"
    cmake --build "$build" --target unit_tests -j 6
) 9>>"$build/.build.lock"

echo "test_web_units: running under node ($(node --version))"
cd "$build"
ctest --output-on-failure --timeout 900 -j 6 -L unit "$@"
