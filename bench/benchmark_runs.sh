#!/usr/bin/env bash
# The benchmark as a user runs it, N times on a private virtual display, between runs of the loops it is
# judged against (one memset per line and the same pixel read), all from one Release build. Prints the
# medians and their ratios, and the plain pixel-by-pixel drawing path for comparison.
# Usage: bench/benchmark_runs.sh [N]      (N defaults to 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
passes=100000
bash tools/ensure_deps.sh
build=build/perf
echo "bench: building (Release) in $build" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF >&2
cmake --build "$build" --target zantrel window_probe draw_bench >&2

# Seconds for the benchmark's 100,000 passes from one Google Benchmark case (one iteration is one pass
# of 120 lines drawn and 120 erased, each with its pixel read).
loop_seconds() {
    "$build/bench/draw_bench" --benchmark_filter="^$1\$" --benchmark_min_time="$2" \
        --benchmark_format=json 2>/dev/null |
        awk -v passes=$passes '/"real_time"/ { gsub(/[,]/, "", $2); ns = $2 } END { printf "%.3f\n", ns * passes / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a printed plain tuned inprocess
for i in $(seq 1 "$runs"); do
    echo "bench: run $i of $runs" >&2
    result=$(tools/headless_run.sh "$build" 2>/dev/null | sed -n 's/^Result: *\([0-9.]*\).*/\1/p')
    [ -n "$result" ] || { echo "bench: run $i printed no result" >&2; exit 1; }
    printed+=("0$result")
    plain+=("$(loop_seconds plain_memset_and_read_point 0.5)")
    tuned+=("$(loop_seconds memset_and_read_point 0.5)")
    inprocess+=("$(loop_seconds 'lines_and_reads/plain:0' 0.5)")
done
echo "bench: the plain pixel-by-pixel path (2 s of passes, scaled)" >&2
per_pixel=$(loop_seconds 'lines_and_reads/plain:1' 2)

m_printed=$(printf '%s\n' "${printed[@]}" | median)
m_plain=$(printf '%s\n' "${plain[@]}" | median)
m_tuned=$(printf '%s\n' "${tuned[@]}" | median)
m_inprocess=$(printf '%s\n' "${inprocess[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf 'Zantrel, %d runs of %d passes (Release, %s)\n' "$runs" "$passes" "$(uname -m)"
printf '%-48s %9s   %s\n' "" "median s" "all runs"
printf '%-48s %9.3f   %s\n' "benchmark, printed result" "$m_printed" "${printed[*]}"
printf '%-48s %9.3f   %s\n' "memset per line + pixel read, written plainly" "$m_plain" "${plain[*]}"
printf '%-48s %9.3f   %s\n' "memset per line + pixel read, tuned" "$m_tuned" "${tuned[*]}"
printf '%-48s %9.3f   %s\n' "runtime lines + reads, no window" "$m_inprocess" "${inprocess[*]}"
printf '%-48s %9.3f   %s\n' "plain pixel-by-pixel path, no window" "$per_pixel" "(scaled from 2 s of passes)"
printf 'ratio benchmark / plain memset loop: %s\n' "$(ratio "$m_printed" "$m_plain")"
printf 'ratio benchmark / tuned memset loop: %s\n' "$(ratio "$m_printed" "$m_tuned")"
printf 'ratio pixel-by-pixel / benchmark:    %s\n' "$(ratio "$per_pixel" "$m_printed")"
