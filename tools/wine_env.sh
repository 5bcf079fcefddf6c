#!/usr/bin/env bash
# Sourced: a private Wine prefix for running the Windows build, made once under the build tree, and
#
#   wine_run PROGRAM.exe [ARGUMENT...]   runs a Windows program there; its exit status is the program's
#   wine_start                           starts this prefix's Wine server for $DISPLAY, to stay until
#   wine_stop                            ends this prefix's Wine server and the processes under it
#
# ZANTREL_WINEPREFIX names the prefix (default: wineprefix in ZANTREL_WINDOWS_BUILD, itself build/windows
# by default); ZANTREL_WINEDEBUG replaces the silenced debug channels when Wine itself needs looking into.
# Making the prefix needs no display. A program that opens a window needs one, which the caller starts
# (tools/virtual_display.sh); Wine draws through its X11 driver on $DISPLAY.
#
# What Wine does differently from Windows, and the settings that keep runs unattended:
# - Wine offers to download Mono and Gecko while it makes a prefix; with mscoree and mshtml disabled it
#   never asks (the network is closed anyway), and we need neither .NET nor an HTML engine.
# - A program that dies of an unhandled exception would start winedbg, which waits on its own instead
#   of ending the process; with winedbg disabled the program ends at once with the exception code's low
#   byte as its status (0xC0000005 gives 5). abort() gives 3, exit(N) gives N modulo 256.
# - Wine copies the shortcuts a program makes into the host's own desktop menus; with winemenubuilder
#   disabled an installer under test leaves the machine's menus alone.
# - Without the 32-bit half of Wine, each start warns that wine32 is missing; WINEDEBUG=-all quiets it.
# - The program sees the Unix environment, DISPLAY included, which freeglut takes for the name of a
#   display device: it warns once on standard error that CreateDC failed, and goes on.
# - One Wine server serves one display at a time (see wine_run).

zantrel_wine_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${ZANTREL_WINEPREFIX:-${ZANTREL_WINDOWS_BUILD:-$zantrel_wine_repo/build/windows}/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${ZANTREL_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"

# Makes the prefix when it is not complete. A prefix left half made by an interrupted run is made again;
# two shells that start at once wait for each other on a lock beside it.
zantrel_wine_init() {
    [ -f "$WINEPREFIX/.zantrel-ready" ] && return 0
    if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
        echo "wine_env: Wine is not installed (tools/windows_deps.sh installs it)" >&2
        return 1
    fi
    mkdir -p "$(dirname "$WINEPREFIX")" || return 1
    (
        exec 7>>"$WINEPREFIX.lock" || exit 1
        flock -w 600 7 || { echo "wine_env: $WINEPREFIX.lock held for 600 s" >&2; exit 1; }
        [ -f "$WINEPREFIX/.zantrel-ready" ] && exit 0
        if [ -e "$WINEPREFIX" ]; then
            wineserver -k 2>/dev/null || true
            rm -rf "$WINEPREFIX"
        fi
        echo "wine_env: making the Wine prefix $WINEPREFIX" >&2
        # No display: the prefix is the same without one, and the set-up opens no window on the caller's.
        env -u DISPLAY wineboot -i >&2 || { echo "wine_env: wineboot failed" >&2; exit 1; }
        wineserver -w || true
        touch "$WINEPREFIX/.zantrel-ready"
    )
}

wine_run() {
    if [ $# -lt 1 ]; then
        echo "usage: wine_run PROGRAM.exe [ARGUMENT...]" >&2
        return 2
    fi
    zantrel_wine_init || return 1
    [ -n "${DISPLAY:-}" ] || echo "wine_run: DISPLAY is not set: $1 can open no window" >&2
    # The prefix's desktop takes the display of the program that started the Wine server, and every
    # program after it draws there for as long as the server lives: one started without a display would
    # leave the next ones unable to open a window. A change of display ends the server first.
    local display_file=$WINEPREFIX/.zantrel-display
    if [ "$(cat "$display_file" 2>/dev/null)" != "display=${DISPLAY:-}" ]; then
        wine_stop
        echo "display=${DISPLAY:-}" >"$display_file"
    fi
    wine "$@"
}

# Starts this prefix's Wine server for the current display and keeps it running until wine_stop, with its
# desktop made: programs started together afterwards (a test runner's, -j2) then never race to start the
# server and make the desktop, which has cost a window now and then.
wine_start() {
    zantrel_wine_init || return 1
    wine_stop
    echo "display=${DISPLAY:-}" >"$WINEPREFIX/.zantrel-display"
    wineserver -p || return 1
    wine cmd /c exit >/dev/null 2>&1 || true
    return 0
}

# Callers may run with errexit: a server that is not running is no failure here.
wine_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -f "$WINEPREFIX/.zantrel-display"
    return 0
}

export -f zantrel_wine_init wine_run wine_start wine_stop
zantrel_wine_init
