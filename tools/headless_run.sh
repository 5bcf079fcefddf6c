#!/usr/bin/env bash
# Runs the benchmark on a private virtual display: waits for its result, prints the screen's text as it
# then stands, answers the two key waits and ends with the program's exit code. Progress goes to stderr.
# Usage: tools/headless_run.sh BUILD_DIR [arguments for zantrel]   (BUILD_DIR holds zantrel and the probe)
set -uo pipefail
build=$1
shift
unset DISPLAY
source "$(dirname "$0")/virtual_display.sh"
probe="$build/tools/window_probe"

say() { printf 'zantrel: %s\n' "$*" >&2; }
screen_text() { "$probe" text Zantrel 2>/dev/null; }
alive() { kill -0 "$zantrel_pid" 2>/dev/null; }

# The screen's rows without the blank ones below the last text.
screen_rows() {
    screen_text | awk '{ rows[NR] = $0; if ($0 != "") last = NR } END { for (i = 1; i <= last; i++) print rows[i] }'
}

# Waits until the screen shows the pattern and reads the same twice in a row (a line being printed is
# not read half done); prints that text. Fails when the program ends first.
settled_text_with() {
    local previous="" current
    while alive; do
        current=$(screen_rows)
        if [[ "$current" =~ $1 ]] && [ "$current" == "$previous" ]; then
            printf '%s\n' "$current"
            return 0
        fi
        previous=$current
        sleep 0.2
    done
    return 1
}

say "starting on virtual display $DISPLAY"
"$build/zantrel" "$@" &
zantrel_pid=$!

# Elapsed seconds on stderr while the window opens and the measurement runs.
(
    started=$SECONDS
    while :; do
        printf '\rzantrel: measuring ... %ds' $((SECONDS - started)) >&2
        sleep 1
    done
) &
ticker_pid=$!
result=$(settled_text_with 'Result: *-?[0-9.]+')
found=$?
kill "$ticker_pid" 2>/dev/null
wait "$ticker_pid" 2>/dev/null
printf '\r\033[K' >&2

if [ $found -eq 0 ]; then
    printf '%s\n' "$result"
    say "answering the key prompts"
    "$probe" keys Zantrel space >/dev/null
    settled_text_with 'Press any key to continue' >/dev/null && "$probe" keys Zantrel space >/dev/null
fi
wait "$zantrel_pid"
code=$?
say "exit code $code"
exit $code
