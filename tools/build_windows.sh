#!/usr/bin/env bash
# Builds the Windows program on Debian: installs what is missing (mingw-w64 with the POSIX thread model,
# Wine for the tests, NSIS for the installer), builds freeglut, GLEW and GoogleTest from Debian's sources
# as static Windows libraries (tools/windows_deps.sh), cross-compiles a Release zantrel.exe that imports
# only Windows' own DLLs, and packs it with CPack (packaging/windows/cpack.cmake) into a zip and an
# installer. Standard output holds three paths, one a line: the exe, the zip, the installer; progress
# goes to standard error.
#
#   tools/build_windows.sh                 all three in build/windows/release
#
# ZANTREL_WINDOWS_BUILD names the folder for everything Windows (default build/windows).
set -euo pipefail
exec 3>&1 1>&2

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${ZANTREL_WINDOWS_BUILD:-$repo/build/windows}
export ZANTREL_WINDOWS_BUILD=$build_root

deps=$(bash "$repo/tools/windows_deps.sh")
release=$build_root/release

echo "== building zantrel.exe in $release"
cmake -S "$repo" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DZANTREL_WINDOWS_DEPS="$deps" \
      -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >/dev/null
cmake --build "$release" --target zantrel

exe=$release/zantrel.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
# Whatever links in by mistake (a DLL of the toolchain's, say) would be missing on a user's machine.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
for dll in $imports; do
    case $dll in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | OPENGL32.DLL | GLU32.DLL | WINMM.DLL | MSVCRT.DLL | ADVAPI32.DLL | SHELL32.DLL) ;;
    *)
        echo "build_windows: zantrel.exe imports $dll, which Windows does not have" >&2
        exit 1
        ;;
    esac
done

# The zip and the installer, from the same build. A package left from an earlier run must not pass for
# this one's, so they are removed first and must exist after.
zip=$release/zantrel-$version-windows-x86_64.zip
installer=$release/zantrel-$version-windows-x86_64-setup.exe
rm -f "$zip" "$installer"
if ! command -v makensis >/dev/null 2>&1; then
    echo "build_windows: makensis is missing: apt-get install nsis" >&2
    exit 1
fi
echo "== packing the zip and the installer"
cpack --config "$release/CPackConfig.cmake" -B "$release"
for package in "$zip" "$installer"; do
    [ -f "$package" ] || { echo "build_windows: CPack made no $package" >&2; exit 1; }
done

printf '%s\n' "$exe" "$zip" "$installer" >&3
