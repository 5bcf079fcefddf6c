#!/usr/bin/env bash
# Builds the web version: installs what is missing (Debian's emscripten, cmake, ninja), builds the
# program in Release for the browser in build/web and prints, as the first line of standard output, the
# folder that holds index.html; any static web server can serve that folder (tools/serve_web.sh does).
# Building reports on standard error.
# Usage: tools/build_web.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2
root=$(pwd)
build=${1:-build/web}

packages=(emscripten cmake ninja-build nodejs)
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

# Debian's emscripten ships its system libraries prebuilt in a read-only cache; the build needs a
# writable copy of it (it adds the pthread variants it lacks) and finds its node modules in Debian's
# folder.
cache="$root/build/emscripten-cache"
mkdir -p "$root/build" "$build"
(
    flock 9
    if [ ! -d "$cache/sysroot" ]; then
        echo "zantrel: copying emscripten's cache to $cache"
        rm -rf "$cache.partial"
        cp -a /usr/share/emscripten/cache "$cache.partial"
        mv "$cache.partial" "$cache"
    fi
) 9>>"$root/build/.emscripten-cache.lock"
export EM_CACHE="$cache" EM_FROZEN_CACHE=0 NODE_PATH=/usr/share/nodejs

# Two runs started together build one after the other rather than in the same folder at once.
(
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "zantrel: configuring a Release web build in $build"
        emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF
    fi
    cmake --build "$build" --target zantrel
) 9>>"$build/.build.lock"
for file in index.html zantrel.js zantrel.wasm zantrel.worker.js; do
    [ -f "$build/$file" ] || { echo "build_web: $build/$file is missing"; exit 1; }
done
printf '%s\n' "$(cd "$build" && pwd)" >&3
