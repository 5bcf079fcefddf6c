#!/usr/bin/env bash
# Builds the 64-bit ARM Linux program and its Debian package: installs what is missing (the aarch64
# toolchain and the arm64 libraries beside this machine's own, tools/ensure_deps.sh arm64), cross-builds
# a Release zantrel with cmake/aarch64-linux-gnu.cmake and packs it with the same packaging as the
# machine's own package (packaging/debian_package.cmake). On an arm64 machine the build is simply native.
# Standard output holds two paths, one a line: the program, then the package; progress goes to standard
# error.
#
#   tools/build_arm64.sh [BUILD_DIR]        default build/arm64/release
set -euo pipefail
exec 3>&1 1>&2

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/arm64/release}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cross=()
if [ "$(dpkg --print-architecture)" == arm64 ]; then
    bash "$repo/tools/ensure_deps.sh" native
else
    bash "$repo/tools/ensure_deps.sh" arm64
    cross=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/aarch64-linux-gnu.cmake")
fi

echo "== building the arm64 zantrel in $build"
# Two runs started together build one after the other rather than in the same folder at once.
(
    flock 9
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cross[@]}" \
          -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >/dev/null
    cmake --build "$build" --target zantrel zantrel_documents
) 9>>"$build/.build.lock"

program=$build/zantrel
# A toolchain file that fell back on the host's compiler would make an x86-64 program under this name.
file -b "$program" | grep -q 'ARM aarch64' || { echo "build_arm64: $program is no arm64 program: $(file -b "$program")"; exit 1; }

# A package left from an earlier run must not pass for this one's.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package=$build/zantrel_${version}_arm64.deb
rm -f "$package"
echo "== packing $package"
cpack --config "$build/CPackConfig.cmake" -B "$build"
[ -f "$package" ] || { echo "build_arm64: CPack made no $package"; exit 1; }

printf '%s\n' "$program" "$package" >&3
