#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program in Release in build/package
# and packs it with CPack (tests, benchmarks and tools are neither built nor packed). Prints the
# package's path on standard output; building and packing report on standard error.
# Usage: tools/build_package.sh [BUILD_DIR [OUT_DIR]]
#   A BUILD_DIR that is already configured is packed as it is configured (the tests pack their own
#   build); OUT_DIR, where the package goes, defaults to BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_deps.sh >&2
build=${1:-build/package}
out=${2:-$build}
mkdir -p "$build" "$out"
out=$(cd "$out" && pwd)
# Two runs started together build one after the other rather than in the same folder at once.
(
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "zantrel: configuring a Release build in $build" >&2
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >&2
    fi
    cmake --build "$build" --target zantrel zantrel_documents >&2
) 9>>"$build/.build.lock"
log=$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
printf '%s\n' "$log" >&2
# CPack names the file it made: "CPack: - package: /path/zantrel_<version>_<arch>.deb generated."
package=$(printf '%s\n' "$log" | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p')
[ -f "$package" ] || { echo "build_package: CPack made no package" >&2; exit 1; }
printf '%s\n' "$package"
