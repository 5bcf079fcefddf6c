#!/usr/bin/env bash
# Builds the Windows program on Debian: installs what is missing (mingw-w64 with the POSIX thread model,
# Wine for the tests), builds freeglut, GLEW and GoogleTest from Debian's sources as static Windows
# libraries (tools/windows_deps.sh), then cross-compiles a Release zantrel.exe that imports only
# Windows' own DLLs. The first line of standard output is the path of the exe; progress goes to
# standard error.
#
#   tools/build_windows.sh                 the exe in build/windows/release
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
echo "$exe" >&3
