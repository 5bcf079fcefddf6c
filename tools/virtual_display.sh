#!/usr/bin/env bash
# Sourced: starts a private Xvfb when no display is set, and stops it when the calling script exits.
if [ -z "${DISPLAY:-}" ]; then
    for number in $(seq 90 140); do
        [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] && continue
        Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        zantrel_xvfb_pid=$!
        for _ in $(seq 1 100); do
            [ -e "/tmp/.X11-unix/X${number}" ] && break
            sleep 0.05
        done
        if kill -0 "$zantrel_xvfb_pid" 2>/dev/null; then
            export DISPLAY=":${number}"
            trap 'kill "$zantrel_xvfb_pid" 2>/dev/null; wait "$zantrel_xvfb_pid" 2>/dev/null' EXIT
            break
        fi
    done
    [ -n "${DISPLAY:-}" ] || { echo "could not start a virtual display" >&2; exit 1; }
fi
