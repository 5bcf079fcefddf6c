#!/usr/bin/env bash
# Sourced by the web build's scripts:
#
#   web_env_prepare   installs what the web build needs (tools/ensure_deps.sh web) and points Emscripten at
#                     a writable copy of its cache, made once under build/ and shared by every web build
#
# Debian's emscripten ships its system libraries prebuilt in a read-only cache; a build needs a writable
# copy (it adds the pthread variants the copy lacks) and finds its node modules in Debian's folder. Two
# scripts that start at once make the copy once, one after the other.
zantrel_web_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

web_env_prepare() {
    bash "$zantrel_web_repo/tools/ensure_deps.sh" web || return 1
    local cache="$zantrel_web_repo/build/emscripten-cache"
    mkdir -p "$zantrel_web_repo/build" || return 1
    (
        flock 9
        if [ ! -d "$cache/sysroot" ]; then
            echo "web_env: copying emscripten's cache to $cache" >&2
            rm -rf "$cache.partial"
            cp -a "$(em-config CACHE)" "$cache.partial" && mv "$cache.partial" "$cache"
        fi
    ) 9>>"$zantrel_web_repo/build/.emscripten-cache.lock" || return 1
    export EM_CACHE="$cache" EM_FROZEN_CACHE=0 NODE_PATH=/usr/share/nodejs
}

# web_build FOLDER TESTS [TARGET...]   configures FOLDER once as a Release web build (TESTS: ON or OFF for
#                                      the test programs) and builds the targets, everything when none is
#                                      named; two runs on one folder build one after the other
#                                      (ZANTREL_WEB_BENCH=ON adds the benches)
web_build() {
    local folder=$1 tests=$2
    shift 2
    mkdir -p "$folder" || return 1
    (
        flock 9
        if [ ! -f "$folder/CMakeCache.txt" ]; then
            echo "web_env: configuring a Release web build in $folder (tests $tests)" >&2
            emcmake cmake -S "$zantrel_web_repo" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                -DZANTREL_TESTS="$tests" -DZANTREL_BENCH="${ZANTREL_WEB_BENCH:-OFF}" >&2 || exit 1
        fi
        if [ $# -gt 0 ]; then
            cmake --build "$folder" --target "$@" >&2
        else
            cmake --build "$folder" >&2
        fi
    ) 9>>"$folder/.build.lock"
}
