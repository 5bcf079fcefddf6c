#!/usr/bin/env bash
# The benchmark as a user runs it, N times on a private virtual display, each run followed by one run of
# main_loop_bench from the same Release build: the main module's measured loop (statements 9 to 15, the
# same code the program runs), the store limit it is judged against (the same rows and one-byte reads
# with the widest vector stores of the processor, inline, on a cache line, nothing else) and a softer
# second reference (a C library memset and read_point per line), all in one process, each the median of
# five interleaved repetitions. Prints min / median / max and the spread of each, the ratios to the store
# limit and where the program's screen starts relative to a cache line; writes the same as JSON in the
# hyperfine style.
# Usage: bench/benchmark_runs.sh [N] [--export-json FILE]   (N defaults to 7; FILE to build/perf/benchmark_runs.json)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
json=build/perf/benchmark_runs.json
while [ $# -gt 0 ]; do
    case $1 in
    --export-json) json=$2; shift 2 ;;
    *) runs=$1; shift ;;
    esac
done
bash tools/ensure_deps.sh >&2
build=build/perf
echo "bench: building (Release) in $build" >&2
mkdir -p "$build"
(
    flock 9
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF >&2
    cmake --build "$build" --target zantrel window_probe main_loop_bench >&2
) 9>>"$build/.build.lock"

# Seconds of one main_loop_bench case from its JSON report: the median of its repetitions (one iteration
# is the program's 100,000 passes).
case_seconds() {
    awk -v name="$1" '
        /"name":/ { current = $2; gsub(/[",]/, "", current) }
        /"real_time":/ && current == name "/real_time_median" { v = $2; gsub(/,/, "", v); printf "%.4f\n", v / 1000 }'
}

declare -a printed loop store reference placements
store_width=""
for i in $(seq 1 "$runs"); do
    echo "bench: run $i of $runs (load $(cut -d' ' -f1 /proc/loadavg))" >&2
    result=$(tools/headless_run.sh "$build" 2>/dev/null | sed -n 's/^Result: *\([0-9.]*\).*/\1/p')
    [ -n "$result" ] || { echo "bench: run $i printed no result" >&2; exit 1; }
    printed+=("0$result")
    # Five short repetitions of each case, interleaved, so that a moment of load elsewhere on the machine
    # weighs on both cases alike and on neither median.
    # Every repetition is reported, for each makes its screen anew and says where it lies. The limit 16
    # bytes off a line is for a look by hand at what placement costs, not for the ratios.
    report=$("$build/bench/main_loop_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
        --benchmark_enable_random_interleaving=true --benchmark_filter=-store_limit_off_line \
        --benchmark_format=json 2>/dev/null)
    loop+=("$(case_seconds main_module_loop <<<"$report")")
    store+=("$(case_seconds store_limit <<<"$report")")
    reference+=("$(case_seconds store_limit_memset <<<"$report")")
    store_width=$(sed -n 's/.*"label": "\([0-9]*\)-byte stores.*/\1/p' <<<"$report" | head -n 1)
    placements+=("$(sed -n 's/.*"label": "screen \([0-9]*\) bytes past a cache line".*/\1/p' <<<"$report" |
        sort -un | paste -sd/ -)")
done

# "min median max mean stddev" of the numbers on standard input.
stats() {
    sort -g | awk '{ v[NR] = $1; s += $1; q += $1 * $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; mean = s / NR
              sd = NR > 1 ? sqrt((q - NR * mean * mean) / (NR - 1)) : 0; if (sd != sd) sd = 0
              printf "%.4f %.4f %.4f %.4f %.4f\n", v[1], m, v[NR], mean, sd }'
}
# Element-wise ratios of two lists of the same length.
ratios() { paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{ printf "%.4f\n", $1 / $2 }'; }

read -r p_min p_med p_max p_mean p_sd < <(printf '%s\n' "${printed[@]}" | stats)
read -r l_min l_med l_max l_mean l_sd < <(printf '%s\n' "${loop[@]}" | stats)
read -r s_min s_med s_max s_mean s_sd < <(printf '%s\n' "${store[@]}" | stats)
read -r m_min m_med m_max m_mean m_sd < <(printf '%s\n' "${reference[@]}" | stats)
loop_ratios=$(ratios "${loop[*]}" "${store[*]}")
printed_ratios=$(ratios "${printed[*]}" "${store[*]}")
reference_ratios=$(ratios "${reference[*]}" "${store[*]}")
read -r lr_min lr_med lr_max _ _ < <(stats <<<"$loop_ratios")
read -r pr_min pr_med pr_max _ _ < <(stats <<<"$printed_ratios")
read -r mr_min mr_med mr_max _ _ < <(stats <<<"$reference_ratios")
spread() { awk -v lo="$1" -v hi="$2" -v m="$3" 'BEGIN { printf "%.3f (%.0f%%)", hi - lo, 100 * (hi - lo) / m }'; }

printf 'Zantrel, %d runs of 100,000 passes (Release, %s, %s)\n' "$runs" "$(uname -m)" "$(nproc) cores"
printf '%-52s %7s %7s %7s  %s\n' "seconds" "min" "median" "max" "spread"
printf '%-52s %7.3f %7.3f %7.3f  %s\n' "benchmark, printed result (in its window)" "$p_min" "$p_med" "$p_max" \
    "$(spread "$p_min" "$p_max" "$p_med")"
printf '%-52s %7.3f %7.3f %7.3f  %s\n' "main module's measured loop, in-process, no window" "$l_min" "$l_med" "$l_max" \
    "$(spread "$l_min" "$l_max" "$l_med")"
printf '%-52s %7.3f %7.3f %7.3f  %s\n' "store limit: ${store_width}-byte stores on a line + reads" "$s_min" "$s_med" \
    "$s_max" "$(spread "$s_min" "$s_max" "$s_med")"
printf '%-52s %7.3f %7.3f %7.3f  %s\n' "reference: memset + read_point per line" "$m_min" "$m_med" "$m_max" \
    "$(spread "$m_min" "$m_max" "$m_med")"
printf '%-52s %7.2f %7.2f %7.2f\n' "ratio measured loop / store limit, per run" "$lr_min" "$lr_med" "$lr_max"
printf '%-52s %7.2f %7.2f %7.2f\n' "ratio printed result / store limit, per run" "$pr_min" "$pr_med" "$pr_max"
printf '%-52s %7.2f %7.2f %7.2f\n' "ratio memset reference / store limit, per run" "$mr_min" "$mr_med" "$mr_max"
printf "program's screen, bytes past a cache line, per run: %s\n" "${placements[*]}"
printf 'all runs, printed: %s\n' "${printed[*]}"
printf 'all runs, loop:    %s\n' "${loop[*]}"
printf 'all runs, store:   %s\n' "${store[*]}"
printf 'all runs, memset:  %s\n' "${reference[*]}"

# hyperfine's layout: one result per command with its summary and every time, in seconds.
json_list() { printf '%s\n' "$@" | paste -sd, -; }
result_json() {
    printf '    {"command": "%s", "unit": "s", "mean": %s, "stddev": %s, "median": %s, "min": %s, "max": %s, "times": [%s]}' \
        "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
mkdir -p "$(dirname "$json")"
{
    printf '{\n  "runs": %d,\n  "machine": "%s, %s cores",\n  "results": [\n' "$runs" "$(uname -m)" "$(nproc)"
    result_json "printed result" "$p_mean" "$p_sd" "$p_med" "$p_min" "$p_max" "$(json_list "${printed[@]}")"
    printf ',\n'
    result_json "measured loop" "$l_mean" "$l_sd" "$l_med" "$l_min" "$l_max" "$(json_list "${loop[@]}")"
    printf ',\n'
    result_json "store limit" "$s_mean" "$s_sd" "$s_med" "$s_min" "$s_max" "$(json_list "${store[@]}")"
    printf ',\n'
    result_json "memset reference" "$m_mean" "$m_sd" "$m_med" "$m_min" "$m_max" "$(json_list "${reference[@]}")"
    printf '\n  ],\n  "store_limit_bytes_per_store": %s,\n  "store_limit_on_a_cache_line": true,\n' "${store_width:-0}"
    printf '  "screen_bytes_past_a_cache_line": [%s],\n' "$(printf '"%s"\n' "${placements[@]}" | paste -sd, -)"
    printf '  "ratios_to_store_limit": {\n'
    printf '    "measured loop": {"min": %s, "median": %s, "max": %s, "per_run": [%s]},\n' \
        "$lr_min" "$lr_med" "$lr_max" "$(json_list $loop_ratios)"
    printf '    "printed result": {"min": %s, "median": %s, "max": %s, "per_run": [%s]},\n' \
        "$pr_min" "$pr_med" "$pr_max" "$(json_list $printed_ratios)"
    printf '    "memset reference": {"min": %s, "median": %s, "max": %s, "per_run": [%s]}\n' \
        "$mr_min" "$mr_med" "$mr_max" "$(json_list $reference_ratios)"
    printf '  }\n}\n'
} >"$json"
echo "bench: summary written to $json" >&2
