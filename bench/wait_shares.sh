#!/usr/bin/env bash
# How much of a core the benchmark uses while it waits for a key: at the result, while paused, and at the
# closing prompt; N runs of the Release build on a private virtual display, each wait measured over
# SECONDS from the kernel's count of the whole process's user and system time. Prints min / median / max
# per wait. (bench/key_wait_bench times how soon a key answers the polling loop.)
# Usage: bench/wait_shares.sh [N] [SECONDS]    (N defaults to 7, SECONDS to 2)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
seconds=${2:-2}
bash tools/ensure_deps.sh >&2
build=build/perf
mkdir -p "$build"
(
    flock 9
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF >&2
    cmake --build "$build" --target zantrel window_probe >&2
) 9>>"$build/.build.lock"
unset DISPLAY
source tools/virtual_display.sh
probe="$build/tools/window_probe"
hz=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Percent of one core the process used over the next $seconds.
share() {
    local before after start end
    before=$(ticks "$1"); start=$(date +%s%N)
    sleep "$seconds"
    after=$(ticks "$1"); end=$(date +%s%N)
    awk -v t=$((after - before)) -v hz="$hz" -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", 100 * t / hz / (ns / 1e9) }'
}
wait_for_text() {
    for _ in $(seq 1 600); do
        "$probe" text Zantrel 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1
    done
    return 1
}

declare -a at_result paused at_prompt
for i in $(seq 1 "$runs"); do
    echo "waits: run $i of $runs (load $(cut -d' ' -f1 /proc/loadavg))" >&2
    "$build/zantrel" &
    pid=$!
    wait_for_text 'Result:' || { echo "waits: no result" >&2; kill "$pid"; exit 1; }
    sleep 0.3
    at_result+=("$(share "$pid")")
    "$probe" keys Zantrel Pause
    sleep 0.3
    paused+=("$(share "$pid")")
    "$probe" keys Zantrel space # resumes, and is used up
    sleep 0.3
    "$probe" keys Zantrel space
    wait_for_text 'Press any key' || { echo "waits: no prompt" >&2; kill "$pid"; exit 1; }
    sleep 0.3
    at_prompt+=("$(share "$pid")")
    "$probe" keys Zantrel space
    wait "$pid"
done

summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%7.1f %7.1f %7.1f", v[1], m, v[NR] }'; }
printf 'Share of one core while waiting for a key, %d runs of %s s each (%s cores)\n' "$runs" "$seconds" "$(nproc)"
printf '%-28s %7s %7s %7s   %s\n' "percent" "min" "median" "max" "all runs"
printf '%-28s %s   %s\n' "at the result" "$(summary "${at_result[@]}")" "${at_result[*]}"
printf '%-28s %s   %s\n' "paused" "$(summary "${paused[@]}")" "${paused[*]}"
printf '%-28s %s   %s\n' "at the closing prompt" "$(summary "${at_prompt[@]}")" "${at_prompt[*]}"
