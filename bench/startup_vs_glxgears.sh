#!/usr/bin/env bash
# How long the benchmark takes to show itself, against a plain OpenGL window on the same display: N
# rounds, each starting zantrel and glxgears (Debian's mesa-utils) once, in alternating order, on a
# private virtual display. Both are timed the same way by the window probe: from just before the program
# is started until one of its windows is mapped, has its title ("Zantrel", which the benchmark sets only
# once its first frame is on the screen; "glxgears") and has been drawn into since it was mapped. Prints
# min / median / max of each and the median difference; the lower bound of a fair start-up is glxgears'.
# Usage: bench/startup_vs_glxgears.sh [N]    (N defaults to 15)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
bash tools/ensure_deps.sh >&2
build=build/perf
mkdir -p "$build"
(
    flock 9
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$build" --target zantrel window_probe >&2
) 9>>"$build/.build.lock"
glxgears=$(command -v glxgears) || { echo "startup: glxgears is missing (Debian package mesa-utils)" >&2; exit 1; }
unset DISPLAY
source tools/virtual_display.sh
probe="$build/tools/window_probe"

# Milliseconds from start to the first drawn frame under its title, or nothing when it never came.
first_frame() { "$probe" first-frame "$1" 20000 "${@:2}"; }

declare -a zantrel_ms glxgears_ms
# A first start of each, not counted, puts the libraries and the driver's shader cache where every
# later start finds them.
first_frame Zantrel "$build/zantrel" >/dev/null
first_frame glxgears "$glxgears" >/dev/null
for i in $(seq 1 "$runs"); do
    echo "startup: round $i of $runs (load $(cut -d' ' -f1 /proc/loadavg))" >&2
    if (( i % 2 )); then
        zantrel_ms+=("$(first_frame Zantrel "$build/zantrel")")
        glxgears_ms+=("$(first_frame glxgears "$glxgears")")
    else
        glxgears_ms+=("$(first_frame glxgears "$glxgears")")
        zantrel_ms+=("$(first_frame Zantrel "$build/zantrel")")
    fi
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.0f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%7.0f %7.0f %7.0f", v[1], m, v[NR] }'; }
zantrel_median=$(median "${zantrel_ms[@]}")
glxgears_median=$(median "${glxgears_ms[@]}")
printf 'Start to first frame under its title, %d interleaved rounds (%s cores, load %s at the end)\n' \
    "$runs" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '%-36s %7s %7s %7s\n' "milliseconds" "min" "median" "max"
printf '%-36s %s\n' "zantrel (titled Zantrel)" "$(summary "${zantrel_ms[@]}")"
printf '%-36s %s\n' "glxgears" "$(summary "${glxgears_ms[@]}")"
declare -a differences
for i in "${!zantrel_ms[@]}"; do
    differences+=("$(awk -v z="${zantrel_ms[$i]}" -v g="${glxgears_ms[$i]}" 'BEGIN { print z - g }')")
done
printf '%-36s %7s %7d\n' "zantrel - glxgears (medians)" "" "$(( zantrel_median - glxgears_median ))"
printf '%-36s %s\n' "zantrel - glxgears (each round)" "$(summary "${differences[@]}")"
