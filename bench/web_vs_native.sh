#!/usr/bin/env bash
# The web build beside the Linux build on the same machine, in one run. Builds (or reuses) the Linux
# Release in build/perf and the web Release with its bench in build/web-bench, then takes N interleaved
# rounds, each of them:
#   - the Linux benchmark headless on a private virtual display (its printed result, as
#     bench/benchmark_runs.sh reads it);
#   - the page, served by a plain static server without headers, in headless Chromium, and in Firefox ESR
#     and WebKitGTK's MiniBrowser (through WebKitWebDriver) on Xvfb: its printed result read off the
#     canvas, and the WebAssembly memory's size at the result;
#   - web_loop_bench in the three browsers: in one worker, the main module's measured loop (the same code the
#     page runs) and the store limit written in WebAssembly (the same rows and one-byte reads on a cache
#     line, with v128 stores one and four to a turn, and with memory.fill), 15 interleaved repetitions,
#     medians;
#   - bench/main_loop_bench (Linux): the measured loop and its own store limit, as benchmark_runs.sh does.
# After the rounds, once per browser, the program's twin that also says how much heap is in use
# (zantrel_heap.js; zantrel.js itself exports nothing for it) runs to its result.
# Prints both ratios per browser against their goals (measured loop / wasm store limit <= 1.10; printed
# median / Linux printed median <= 1.5), the memory and the load; writes the same as JSON.
# Usage: bench/web_vs_native.sh [N] [--repetitions R] [--export-json FILE]
#        (N defaults to 7; R, web_loop_bench's repetitions, to 15; FILE to build/perf/web_vs_native.json)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=7
repetitions=15
json=build/perf/web_vs_native.json
while [ $# -gt 0 ]; do
    case $1 in
    --export-json) json=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    *) rounds=$1; shift ;;
    esac
done

native=build/perf
web=build/web-bench
bash tools/ensure_deps.sh native browsers >&2
echo "bench: building the Linux Release in $native" >&2
mkdir -p "$native"
(
    flock 9
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=OFF >&2
    cmake --build "$native" --target zantrel window_probe main_loop_bench >&2
) 9>>"$native/.build.lock"

echo "bench: building the web Release and its bench in $web" >&2
source tools/web_env.sh
web_env_prepare >&2
ZANTREL_WEB_BENCH=ON web_build "$web" OFF zantrel web_loop_bench zantrel_heap

# The browser suite's pinned driver, which the measurements import (never a browser of its own).
if [ ! -f tests/web/node_modules/.package-lock.json ]; then
    echo "bench: installing the browser suite's pinned npm packages" >&2
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)
fi
# Firefox and WebKit give WebGL only on a display: a private Xvfb for the whole run (the Linux runs get
# their own).
saved_display=${DISPLAY:-}
unset DISPLAY
source tools/virtual_display.sh
browser_display=$DISPLAY
[ -n "$saved_display" ] && export DISPLAY=$saved_display || unset DISPLAY

raw=$(mktemp)
trap 'rm -f "$raw"; [ -n "${zantrel_xvfb_pid:-}" ] && kill "$zantrel_xvfb_pid" 2>/dev/null; true' EXIT
probe="$root/$native/tools/window_probe"
# One browser measurement as a JSON line into the raw record, tagged with its round; a failed one says so.
browser_run() {
    local round=$1 browser=$2 what=$3 program=${4:-zantrel} line
    if line=$(DISPLAY=$browser_display node bench/web/browser_bench.mjs --web "$web" --browser "$browser" \
        --what "$what" --program "$program" --probe "$probe" --repetitions "$repetitions"); then
        printf '{"round": %s, "kind": "browser", "data": %s}\n' "$round" "$line" >>"$raw"
    else
        echo "bench: round $round, $browser $what failed" >&2
        printf '{"round": %s, "kind": "failed", "browser": "%s", "what": "%s"}\n' "$round" "$browser" "$what" >>"$raw"
    fi
}
# Seconds of one main_loop_bench case from its JSON report: the median of its repetitions.
case_seconds() {
    jq -r --arg name "$1_median" '.benchmarks[] | select(.name == $name) | .real_time / 1000'
}

started=$(date +%s)
for round in $(seq 1 "$rounds"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "bench: round $round of $rounds (load $load)" >&2
    printf '{"round": %s, "kind": "load", "load": %s}\n' "$round" "$load" >>"$raw"
    result=$(tools/headless_run.sh "$native" 2>/dev/null | sed -n 's/^Result: *\([0-9.]*\).*/\1/p')
    if [ -n "$result" ]; then
        printf '{"round": %s, "kind": "native_printed", "seconds": 0%s}\n' "$round" "$result" >>"$raw"
    else
        echo "bench: round $round, the Linux benchmark printed no result" >&2
    fi
    for what in page loop; do
        for browser in chromium firefox webkit; do
            browser_run "$round" "$browser" "$what"
        done
    done
    report=$("$native/bench/main_loop_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
        --benchmark_enable_random_interleaving=true --benchmark_filter=-store_limit_off_line \
        --benchmark_format=json 2>/dev/null)
    width=$(jq -r '[.benchmarks[] | select(.run_name == "store_limit/real_time") | .["label"]][0] // ""' <<<"$report" |
        sed -n 's/^\([0-9]*\)-byte.*/\1/p')
    printf '{"round": %s, "kind": "native_bench", "loop": %s, "limit": %s, "memset": %s, "store_bytes": %s}\n' \
        "$round" "$(case_seconds main_module_loop/real_time <<<"$report")" \
        "$(case_seconds store_limit/real_time <<<"$report")" \
        "$(case_seconds store_limit_memset/real_time <<<"$report")" "${width:-0}" >>"$raw"
done
echo "bench: the program's twin, for the heap at the result" >&2
for browser in chromium firefox webkit; do
    browser_run 0 "$browser" page zantrel_heap
done
elapsed=$(($(date +%s) - started))

mkdir -p "$(dirname "$json")"
python3 - "$raw" "$json" "$rounds" "$repetitions" "$elapsed" "$(emcc --version | head -n 1 | sed 's/.*) \([0-9.]*\).*/\1/')" \
    "$(uname -m), $(nproc) cores" <<'PY'
import json, statistics, sys

raw, out, rounds, repetitions, elapsed, emscripten, machine = sys.argv[1:8]
records = [json.loads(line) for line in open(raw)]
def median(values):
    return statistics.median(values) if values else None
def best_limit(d):
    return min(d["limit_median"], d["unrolled_limit_median"], d["fill_limit_median"])
def summary(values):
    return {"min": min(values), "median": median(values), "max": max(values), "per_round": values} if values else None

native_printed = [r["seconds"] for r in records if r["kind"] == "native_printed"]
native_bench = [r for r in records if r["kind"] == "native_bench"]
loads = [r["load"] for r in records if r["kind"] == "load"]
failed = [r for r in records if r["kind"] == "failed"]
browsers = {}
for kind in ("chromium", "firefox", "webkit"):
    timed = [r["data"] for r in records if r["kind"] == "browser" and r["round"] > 0 and r["data"]["browser"] == kind]
    pages = [d for d in timed if d["what"] == "page"]
    loops = [d for d in timed if d["what"] == "loop"]
    twin = [r["data"] for r in records if r["kind"] == "browser" and r["round"] == 0 and r["data"]["browser"] == kind]
    printed = [d["printed"] for d in pages]
    browsers[kind] = {
        "version": (pages or loops or [{"version": "?"}])[0]["version"],
        "printed_result": summary(printed),
        "measured_loop": summary([d["loop_median"] for d in loops]),
        "store_limit_v128": summary([d["limit_median"] for d in loops]),
        "store_limit_v128_four_per_turn": summary([d["unrolled_limit_median"] for d in loops]),
        "store_limit_memory_fill": summary([d["fill_limit_median"] for d in loops]),
        # The yardstick is the fastest of the three ways WebAssembly has to write the rows, in each round.
        "store_limit": summary([best_limit(d) for d in loops]),
        "ratio_loop_to_store_limit": summary([d["loop_median"] / best_limit(d) for d in loops]),
        "ratio_printed_to_native_printed": (median(printed) / median(native_printed)) if printed and native_printed else None,
        "loop_ended_as_the_programs": all(d["loop_ended_as_the_programs"] for d in loops),
        "screen_bytes_past_a_cache_line": sorted({d["screen_bytes_past_a_cache_line"] for d in loops}),
        "memory_bytes_at_result": sorted({d["memory_bytes"] for d in pages if d["memory_bytes"] is not None}),
        "heap_at_result": twin[0]["heap"] if twin else None,
        "twin_printed_result": twin[0]["printed"] if twin else None,
        "loop_repetitions": [d["loop"] for d in loops],
        "limit_repetitions": [d["limit"] for d in loops],
    }
native = {
    "printed_result": summary(native_printed),
    "measured_loop": summary([r["loop"] for r in native_bench]),
    "store_limit": summary([r["limit"] for r in native_bench]),
    "memset_reference": summary([r["memset"] for r in native_bench]),
    "store_limit_bytes_per_store": native_bench[0]["store_bytes"] if native_bench else None,
    "ratio_loop_to_store_limit": summary([r["loop"] / r["limit"] for r in native_bench]),
}
report = {"rounds": int(rounds), "web_loop_bench_repetitions": int(repetitions), "machine": machine,
          "emscripten": emscripten, "seconds_taken": int(elapsed), "load_average_at_round_start": summary(loads),
          "goals": {"loop_to_wasm_store_limit": 1.10, "printed_to_native_printed": 1.5},
          "native": native, "browsers": browsers, "failed_measurements": failed}
json.dump(report, open(out, "w"), indent=2)

names = {"chromium": "Chromium", "firefox": "Firefox", "webkit": "WebKit"}
def row(label, s, digits=3):
    if not s:
        print(f"{label:<52} {'-':>7} {'-':>7} {'-':>7}")
        return
    print(f"{label:<52} {s['min']:7.{digits}f} {s['median']:7.{digits}f} {s['max']:7.{digits}f}")
print(f"Zantrel in the browser beside the Linux build, {rounds} rounds ({machine}; web: Emscripten {emscripten}, "
      f"web_loop_bench {repetitions} repetitions a round; {int(elapsed)} s)")
for kind, b in browsers.items():
    print(f"  {names[kind]}: {b['version']}")
print(f"{'seconds':<52} {'min':>7} {'median':>7} {'max':>7}")
row("Linux: printed result (in its window)", native["printed_result"])
row("Linux: measured loop (main_loop_bench)", native["measured_loop"])
row(f"Linux: store limit, {native['store_limit_bytes_per_store']}-byte stores on a line", native["store_limit"])
for kind, b in browsers.items():
    n = names[kind]
    row(f"{n}: printed result (off the canvas)", b["printed_result"])
    row(f"{n}: measured loop (web_loop_bench)", b["measured_loop"])
    row(f"{n}: v128 stores on a line, one per turn", b["store_limit_v128"])
    row(f"{n}: v128 stores on a line, four per turn", b["store_limit_v128_four_per_turn"])
    row(f"{n}: memory.fill per row on a line", b["store_limit_memory_fill"])
    row(f"{n}: store limit (the fastest of the three)", b["store_limit"])
print("ratios")
row("Linux: measured loop / its store limit, per round", native["ratio_loop_to_store_limit"])
verdicts = []
for kind, b in browsers.items():
    n = names[kind]
    row(f"{n}: measured loop / wasm store limit, per round", b["ratio_loop_to_store_limit"])
    r = b["ratio_loop_to_store_limit"]
    if r:
        verdicts.append(f"{'PASS' if r['median'] <= 1.10 else 'FAIL'}: {n}, measured loop / wasm store limit "
                        f"{r['median']:.3f} (goal <= 1.10)")
    p = b["ratio_printed_to_native_printed"]
    if p is not None:
        print(f"{n + ': printed median / Linux printed median':<52} {p:15.3f}")
        verdicts.append(f"{'PASS' if p <= 1.5 else 'FAIL'}: {n}, printed median {b['printed_result']['median']:.3f} s / "
                        f"Linux {native['printed_result']['median']:.3f} s = {p:.3f} (goal <= 1.5)")
print("memory at the result")
for kind, b in browsers.items():
    h = b["heap_at_result"]
    mem = ", ".join(f"{m / 2**20:.0f} MiB" for m in b["memory_bytes_at_result"]) or "?"
    heap = (f"; heap in use {h['in_use'] / 2**20:.1f} MiB of {h['taken'] / 2**20:.1f} MiB taken, heap top at "
            f"{h['top'] / 2**20:.1f} MiB" if h else "; heap not measured")
    print(f"  {names[kind]}: WebAssembly memory {mem} (fixed, no growth){heap}")
l = report["load_average_at_round_start"]
if l:
    print(f"load average at the start of the rounds: median {l['median']:.2f} (min {l['min']:.2f}, max {l['max']:.2f})")
for b in browsers.values():
    if not b["loop_ended_as_the_programs"]:
        print("WARNING: a measured loop did not end as the program's does")
if failed:
    print(f"failed measurements: {len(failed)} ({', '.join(f['browser'] + ' ' + f['what'] for f in failed)})")
for v in verdicts:
    print(v)
PY
echo "bench: summary written to $json" >&2
