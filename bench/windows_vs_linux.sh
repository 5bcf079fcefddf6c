#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, on the same machine in one run: builds both
# Release programs and both main_loop_bench programs, then takes N rounds, each of them in turn: the
# Linux benchmark on a virtual display of its own (its printed result), the Windows benchmark under Wine
# on this script's private display (its printed result read off the window), main_loop_bench on Linux and
# main_loop_bench.exe under Wine (the measured loop, the store limit on a cache line and the memset
# reference, with the same repetitions as bench/benchmark_runs.sh). Interleaving the rounds lets a moment of load elsewhere
# on the machine weigh on both builds alike.
#
# Prints per build the printed result, the measured loop's and the printed result's ratios to the store
# limit and where each build's screen starts relative to a cache line, and two checks:
#   - the Windows ratio's median within 5 % of the Linux one's (the same code as fast, relative to what
#     the same processor's widest stores allow in the same process);
#   - the Windows printed median within one timer tick (1/18.2 s) of the Linux one's.
# Writes the same as JSON (default build/perf/windows_vs_linux.json); exits 1 when a check fails.
# Usage: bench/windows_vs_linux.sh [N] [--export-json FILE]   (N defaults to 5)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=5
json=build/perf/windows_vs_linux.json
while [ $# -gt 0 ]; do
    case $1 in
    --export-json) json=$2; shift 2 ;;
    *) runs=$1; shift ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/windows_vs_linux.sh [N] [--export-json FILE]" >&2; exit 2; }
started=$SECONDS

say() { echo "bench: $*" >&2; }

bash tools/ensure_deps.sh >&2
deps=$(bash tools/windows_deps.sh)
linux=build/perf
windows=build/perf-win
say "building (Release) in $linux and, for Windows, in $windows"
mkdir -p "$linux" "$windows"
(
    flock 9
    cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF >&2
    cmake --build "$linux" --target zantrel window_probe main_loop_bench >&2
) 9>>"$linux/.build.lock"
(
    flock 9
    cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DZANTREL_WINDOWS_DEPS="$deps" \
        -DZANTREL_TESTS=OFF -DZANTREL_BENCH=ON >&2
    cmake --build "$windows" --target zantrel main_loop_bench >&2
) 9>>"$windows/.build.lock"
probe=$linux/tools/window_probe

# Wine on a display of this script's own, in a prefix of its own: ending its Wine server at the end
# touches no other Wine user's programs. One server for the whole run, started before the first round,
# so that no round pays for starting it.
unset DISPLAY
# shellcheck source=tools/virtual_display.sh
source tools/virtual_display.sh
export ZANTREL_WINEPREFIX=$repo/$windows/wineprefix
# shellcheck source=tools/wine_env.sh
source tools/wine_env.sh
# shellcheck disable=SC2154 # set by virtual_display.sh, which always starts a display here
trap 'wine_stop; kill "$zantrel_xvfb_pid" 2>/dev/null; wait "$zantrel_xvfb_pid" 2>/dev/null' EXIT
# The Wine helpers run their commands unchecked (a server that is not running cannot be ended).
wine_start || { say "could not start Wine"; exit 1; }

# Seconds of one main_loop_bench case from its JSON report: the median of its repetitions (one iteration
# is the program's 100,000 passes). Windows' C library ends its lines with CR LF.
case_seconds() {
    tr -d '\r' | awk -v name="$1" '
        /"name":/ { current = $2; gsub(/[",]/, "", current) }
        /"real_time":/ && current == name "/real_time_median" { v = $2; gsub(/,/, "", v); printf "%.4f\n", v / 1000 }'
}
# Every repetition is reported, for each makes its screen anew and says where it lies. The limit 16 bytes
# off a line is for a look by hand at what placement costs, not for the ratios.
bench_flags=(--benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
             --benchmark_filter=-store_limit_off_line --benchmark_format=json)
# The store width of a report's limit, and the placements of its program screen (bytes past a line).
store_width_of() { sed -n 's/.*"label": "\([0-9]*\)-byte stores.*/\1/p' | head -n 1; }
placement_of() { sed -n 's/.*"label": "screen \([0-9]*\) bytes past a cache line".*/\1/p' | sort -un | paste -sd/ -; }

# The Windows benchmark under Wine: waits for its result on the screen (the same text twice in a row, so
# that a line being printed is not read half done), prints the number, answers both key waits and waits
# for the program to end. Fails when the program ends first or takes more than two minutes.
windows_printed_result() {
    local pid rows previous="" result="" deadline=$((SECONDS + 120))
    wine "$windows/zantrel.exe" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        rows=$("$probe" text Zantrel 2>/dev/null) || rows=""
        if [[ "$(sed -n 5p <<<"$rows")" =~ ^Result:\ *(-?[0-9.]+) ]] && [ "$rows" == "$previous" ]; then
            result=${BASH_REMATCH[1]}
            break
        fi
        previous=$rows
        sleep 0.2
    done
    if [ -n "$result" ]; then
        "$probe" keys Zantrel a >/dev/null
        while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
            if "$probe" text Zantrel 2>/dev/null | grep -q 'Press any key to continue'; then
                "$probe" keys Zantrel a >/dev/null
                break
            fi
            sleep 0.2
        done
    fi
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then
        say "zantrel.exe still running after two minutes; ending it"
        kill "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null || true
    [ -n "$result" ] && echo "0$result"
}

declare -a l_printed w_printed l_loop w_loop l_store w_store l_memset w_memset loads l_placed w_placed
l_width="" w_width=""
for i in $(seq 1 "$runs"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    loads+=("$load")
    say "round $i of $runs (load $load): Linux benchmark"
    result=$(tools/headless_run.sh "$linux" 2>/dev/null | sed -n 's/^Result: *\([0-9.]*\).*/\1/p')
    [ -n "$result" ] || { say "the Linux benchmark printed no result in round $i"; exit 1; }
    l_printed+=("0$result")
    say "round $i of $runs: Windows benchmark under Wine"
    result=$(windows_printed_result) || { say "the Windows benchmark showed no result in round $i"; exit 1; }
    w_printed+=("$result")
    say "round $i of $runs: main_loop_bench"
    report=$("$linux/bench/main_loop_bench" "${bench_flags[@]}" 2>/dev/null)
    l_loop+=("$(case_seconds main_module_loop <<<"$report")")
    l_store+=("$(case_seconds store_limit <<<"$report")")
    l_memset+=("$(case_seconds store_limit_memset <<<"$report")")
    l_width=$(store_width_of <<<"$report")
    l_placed+=("$(placement_of <<<"$report")")
    say "round $i of $runs: main_loop_bench.exe under Wine"
    report=$(wine "$windows/bench/main_loop_bench.exe" "${bench_flags[@]}" 2>/dev/null | tr -d '\r')
    w_loop+=("$(case_seconds main_module_loop <<<"$report")")
    w_store+=("$(case_seconds store_limit <<<"$report")")
    w_memset+=("$(case_seconds store_limit_memset <<<"$report")")
    w_width=$(store_width_of <<<"$report")
    w_placed+=("$(placement_of <<<"$report")")
    for list in l_loop l_store l_memset w_loop w_store w_memset; do
        declare -n last=$list
        [ -n "${last[-1]}" ] || { say "main_loop_bench gave no $list figure in round $i"; exit 1; }
        unset -n last
    done
done

# "min median max mean stddev" of the numbers on standard input.
stats() {
    sort -g | awk '{ v[NR] = $1; s += $1; q += $1 * $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; mean = s / NR
              sd = NR > 1 ? sqrt((q - NR * mean * mean) / (NR - 1)) : 0; if (sd != sd) sd = 0
              printf "%.4f %.4f %.4f %.4f %.4f\n", v[1], m, v[NR], mean, sd }'
}
# Element-wise ratios of two arrays of the same length, named, into a third.
ratios() {
    local -n numerators=$1 denominators=$2
    mapfile -t "$3" < <(paste -d' ' <(printf '%s\n' "${numerators[@]}") <(printf '%s\n' "${denominators[@]}") |
        awk '{ printf "%.4f\n", $1 / $2 }')
}
list_stats() { local -n values=$1; printf '%s\n' "${values[@]}" | stats; }

# shellcheck disable=SC2034 # filled and read through namerefs
declare -a l_ratios w_ratios l_pratios w_pratios l_mratios w_mratios
ratios l_loop l_store l_ratios
ratios w_loop w_store w_ratios
ratios l_printed l_store l_pratios
ratios w_printed w_store w_pratios
ratios l_memset l_store l_mratios
ratios w_memset w_store w_mratios
read -r lp_min lp_med lp_max lp_mean lp_sd < <(list_stats l_printed)
read -r wp_min wp_med wp_max wp_mean wp_sd < <(list_stats w_printed)
read -r ll_min ll_med ll_max ll_mean ll_sd < <(list_stats l_loop)
read -r wl_min wl_med wl_max wl_mean wl_sd < <(list_stats w_loop)
read -r ls_min ls_med ls_max ls_mean ls_sd < <(list_stats l_store)
read -r ws_min ws_med ws_max ws_mean ws_sd < <(list_stats w_store)
read -r lm_min lm_med lm_max lm_mean lm_sd < <(list_stats l_memset)
read -r wm_min wm_med wm_max wm_mean wm_sd < <(list_stats w_memset)
read -r lr_min lr_med lr_max _ _ < <(list_stats l_ratios)
read -r wr_min wr_med wr_max _ _ < <(list_stats w_ratios)
read -r lpr_min lpr_med lpr_max _ _ < <(list_stats l_pratios)
read -r wpr_min wpr_med wpr_max _ _ < <(list_stats w_pratios)
read -r lmr_min lmr_med lmr_max _ _ < <(list_stats l_mratios)
read -r wmr_min wmr_med wmr_max _ _ < <(list_stats w_mratios)
read -r load_min load_med load_max _ _ < <(list_stats loads)
# On a busy machine the fastest times are the ones least disturbed: their ratio is shown beside the
# checks, which keep to the medians.
l_fastest=$(awk -v a="$ll_min" -v b="$ls_min" 'BEGIN { printf "%.4f", a / b }')
w_fastest=$(awk -v a="$wl_min" -v b="$ws_min" 'BEGIN { printf "%.4f", a / b }')

# The checks. The printed results are whole ticks of the timer, so one tick apart passes; the small
# allowance is for the single-precision steps of the printed figures.
tick=$(awk 'BEGIN { printf "%.6f", 1 / 18.2 }')
ratio_gap=$(awk -v w="$wr_med" -v l="$lr_med" 'BEGIN { printf "%.4f", w / l - 1 }')
printed_gap=$(awk -v w="$wp_med" -v l="$lp_med" 'BEGIN { printf "%.4f", w - l }')
ratio_ok=$(awk -v g="$ratio_gap" 'BEGIN { print (g <= 0.05 && g >= -0.05) ? "PASS" : "FAIL" }')
printed_ok=$(awk -v g="$printed_gap" -v t="$tick" 'BEGIN { if (g < 0) g = -g; print (g <= t + 1e-4) ? "PASS" : "FAIL" }')
elapsed=$((SECONDS - started))

row() { printf '%-50s %8.3f %8.3f %8.3f   %8.3f %8.3f %8.3f\n' "$@"; }
printf 'Zantrel, Windows build under Wine %s beside the Linux build, %d rounds (Release, %s, %s cores)\n' \
    "$(wine --version 2>/dev/null | sed 's/^wine-//')" "$runs" "$(uname -m)" "$(nproc)"
printf '%-50s %26s   %26s\n' "" "Linux" "Windows (Wine)"
printf '%-50s %8s %8s %8s   %8s %8s %8s\n' "seconds" min median max min median max
row "benchmark, printed result (in its window)" "$lp_min" "$lp_med" "$lp_max" "$wp_min" "$wp_med" "$wp_max"
row "main module's measured loop, in-process" "$ll_min" "$ll_med" "$ll_max" "$wl_min" "$wl_med" "$wl_max"
row "store limit: ${l_width}/${w_width}-byte stores on a line + reads" "$ls_min" "$ls_med" "$ls_max" \
    "$ws_min" "$ws_med" "$ws_max"
row "reference: memset + read_point per line" "$lm_min" "$lm_med" "$lm_max" "$wm_min" "$wm_med" "$wm_max"
row "ratio measured loop / store limit, per round" "$lr_min" "$lr_med" "$lr_max" "$wr_min" "$wr_med" "$wr_max"
row "ratio printed result / store limit, per round" "$lpr_min" "$lpr_med" "$lpr_max" "$wpr_min" "$wpr_med" "$wpr_max"
row "ratio memset reference / store limit" "$lmr_min" "$lmr_med" "$lmr_max" "$wmr_min" "$wmr_med" "$wmr_max"
printf '%-50s %17.3f %28.3f\n' "ratio fastest loop / fastest store limit" "$l_fastest" "$w_fastest"
printf 'load average at the start of the rounds: %s (min %s, max %s)\n' "$load_med" "$load_min" "$load_max"
printf "program's screen, bytes past a cache line, per round: Linux %s; Windows %s\n" "${l_placed[*]}" "${w_placed[*]}"
printf 'Linux printed:    %s\n' "${l_printed[*]}"
printf 'Windows printed:  %s\n' "${w_printed[*]}"
printf 'Linux ratios:     %s\n' "${l_ratios[*]}"
printf 'Windows ratios:   %s\n' "${w_ratios[*]}"
printf '%s: measured loop / store limit, Windows median %.3f vs Linux %.3f: %+.1f %% (within 5 %%)\n' \
    "$ratio_ok" "$wr_med" "$lr_med" "$(awk -v g="$ratio_gap" 'BEGIN { print 100 * g }')"
printf '%s: printed result, Windows median %.3f s vs Linux %.3f s: %+.4f s (within one tick, %.4f s)\n' \
    "$printed_ok" "$wp_med" "$lp_med" "$printed_gap" "$tick"
printf 'took %d s\n' "$elapsed"

# hyperfine's layout, as bench/benchmark_runs.sh writes it: one result per command and build with its
# summary and every time, in seconds; then the ratios and the checks.
json_list() { printf '%s\n' "$@" | paste -sd, -; }
result_json() {
    printf '    {"command": "%s", "unit": "s", "mean": %s, "stddev": %s, "median": %s, "min": %s, "max": %s, "times": [%s]}' \
        "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
ratio_json() {
    local -n per_run=$5
    printf '"%s": {"min": %s, "median": %s, "max": %s, "per_run": [%s]}' "$1" "$2" "$3" "$4" "$(json_list "${per_run[@]}")"
}
mkdir -p "$(dirname "$json")"
{
    printf '{\n  "runs": %d,\n  "machine": "%s, %s cores",\n  "wine": "%s",\n  "seconds_taken": %d,\n' \
        "$runs" "$(uname -m)" "$(nproc)" "$(wine --version 2>/dev/null)" "$elapsed"
    printf '  "load_average": [%s],\n  "results": [\n' "$(json_list "${loads[@]}")"
    result_json "linux printed result" "$lp_mean" "$lp_sd" "$lp_med" "$lp_min" "$lp_max" "$(json_list "${l_printed[@]}")"
    printf ',\n'
    result_json "windows printed result" "$wp_mean" "$wp_sd" "$wp_med" "$wp_min" "$wp_max" "$(json_list "${w_printed[@]}")"
    printf ',\n'
    result_json "linux measured loop" "$ll_mean" "$ll_sd" "$ll_med" "$ll_min" "$ll_max" "$(json_list "${l_loop[@]}")"
    printf ',\n'
    result_json "windows measured loop" "$wl_mean" "$wl_sd" "$wl_med" "$wl_min" "$wl_max" "$(json_list "${w_loop[@]}")"
    printf ',\n'
    result_json "linux store limit" "$ls_mean" "$ls_sd" "$ls_med" "$ls_min" "$ls_max" "$(json_list "${l_store[@]}")"
    printf ',\n'
    result_json "windows store limit" "$ws_mean" "$ws_sd" "$ws_med" "$ws_min" "$ws_max" "$(json_list "${w_store[@]}")"
    printf ',\n'
    result_json "linux memset reference" "$lm_mean" "$lm_sd" "$lm_med" "$lm_min" "$lm_max" "$(json_list "${l_memset[@]}")"
    printf ',\n'
    result_json "windows memset reference" "$wm_mean" "$wm_sd" "$wm_med" "$wm_min" "$wm_max" "$(json_list "${w_memset[@]}")"
    printf '\n  ],\n  "store_limit_bytes_per_store": {"linux": %s, "windows": %s},\n' "${l_width:-0}" "${w_width:-0}"
    printf '  "store_limit_on_a_cache_line": true,\n'
    printf '  "screen_bytes_past_a_cache_line": {"linux": [%s], "windows": [%s]},\n' \
        "$(printf '"%s"\n' "${l_placed[@]}" | paste -sd, -)" "$(printf '"%s"\n' "${w_placed[@]}" | paste -sd, -)"
    printf '  "ratios_to_store_limit": {\n'
    printf '    %s,\n' "$(ratio_json "linux measured loop" "$lr_min" "$lr_med" "$lr_max" l_ratios)"
    printf '    %s,\n' "$(ratio_json "windows measured loop" "$wr_min" "$wr_med" "$wr_max" w_ratios)"
    printf '    %s,\n' "$(ratio_json "linux printed result" "$lpr_min" "$lpr_med" "$lpr_max" l_pratios)"
    printf '    %s,\n' "$(ratio_json "windows printed result" "$wpr_min" "$wpr_med" "$wpr_max" w_pratios)"
    printf '    %s,\n' "$(ratio_json "linux memset reference" "$lmr_min" "$lmr_med" "$lmr_max" l_mratios)"
    printf '    %s\n' "$(ratio_json "windows memset reference" "$wmr_min" "$wmr_med" "$wmr_max" w_mratios)"
    printf '  },\n  "fastest_loop_over_fastest_store_limit": {"linux": %s, "windows": %s},\n' \
        "$l_fastest" "$w_fastest"
    printf '  "checks": {\n'
    printf '    "measured loop ratio within 5 %%": {"windows_over_linux_minus_1": %s, "result": "%s"},\n' \
        "$ratio_gap" "$ratio_ok"
    printf '    "printed median within one tick": {"windows_minus_linux_s": %s, "tick_s": %s, "result": "%s"}\n' \
        "$printed_gap" "$tick" "$printed_ok"
    printf '  }\n}\n'
} >"$json"
say "summary written to $json"
[ "$ratio_ok" = PASS ] && [ "$printed_ok" = PASS ]
