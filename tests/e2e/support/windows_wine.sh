#!/usr/bin/env bash
# The Wine server of a ctest run of the Windows suite (windows_e2e.cpp): `start` comes before its first
# test and `stop` after its last, so that its runs share one server and one desktop, as test.sh's Windows
# pass does, and no server is left once they are over. Runs that follow a server's end too closely, or
# race to make the desktop, lose a window now and then. Both do nothing when no Windows program is named
# (ZANTREL_WINDOWS_EXE unset) or when the caller runs Wine itself (WINEPREFIX set).
#
#   windows_wine.sh start|stop PREFIX
[ -n "${ZANTREL_WINDOWS_EXE:-}" ] && [ -z "${WINEPREFIX:-}" ] || exit 0
export ZANTREL_WINEPREFIX=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/wine_env.sh" >&2 || exit 1
# The server and the processes it starts keep whatever descriptors they are given, and ctest waits for
# the test's output to close.
case $1 in
start) wine_start </dev/null >/dev/null 2>&1 || { echo "windows_wine: Wine did not start" >&2; exit 1; } ;;
stop) wine_stop </dev/null >/dev/null 2>&1 ;;
*)
    echo "usage: windows_wine.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
