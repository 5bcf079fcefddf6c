#!/bin/sh
# Runs a 64-bit ARM program of the cross-build on this machine under qemu-user: the emulator CMake and
# ctest put in front of every arm64 program they run (cmake/aarch64-linux-gnu.cmake).
#
#   tools/qemu_aarch64.sh PROGRAM [ARGUMENT...]
#
# A program that starts itself again (a death test in a fresh process) executes the name it was started
# under, and this machine cannot execute an arm64 file by itself. So the program is told another name
# for itself, PROGRAM.qemu, a link to this script that runs PROGRAM again under qemu. qemu is given no
# -L: it finds the arm64 loader and libraries where multiarch puts them.
set -eu
case $0 in
*.qemu)
    # Started again by the program, under the name it was given.
    program=${0%.qemu}
    ;;
*)
    program=$1
    shift
    # Another run of the same program may be making the link at the same moment; either one's will do.
    [ -e "$program.qemu" ] || ln -s "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$program.qemu" 2>/dev/null || true
    ;;
esac
exec qemu-aarch64-static -0 "$program.qemu" "$program" "$@"
