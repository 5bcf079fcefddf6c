#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) in build/fuzz and runs
# each for a bounded time from its committed seed corpus, copied to a scratch folder so that the
# repository stays as it is. Fails on any crash, leak, timeout, out-of-memory or sanitizer report and
# names the reproducer.
#
# Usage: tools/run_fuzzers.sh [seconds-per-target] [target...]   (default 60 seconds, every target)
# ZANTREL_FUZZ_SEED=N fixes libFuzzer's seed, so that a run follows the same inputs as another run with
# that seed (a slower machine follows fewer of them in its time); unset, every run explores afresh.
# A seeded run also turns off address randomisation where the system allows it, since the targets'
# pointer comparisons feed libFuzzer's mutations, and the periodic corpus reload, which goes by the clock.
# Replay a reproducer: build/fuzz/tests/fuzz/<target> -malloc_limit_mb=4096 <file>
set -euo pipefail

seconds="${1:-60}"
seed="${ZANTREL_FUZZ_SEED:-}"
if [ -n "$seed" ] && ! [[ "$seed" =~ ^[0-9]+$ ]]; then
    echo "run_fuzzers: ZANTREL_FUZZ_SEED must be a whole number, not '$seed'" >&2
    exit 2
fi
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "run_fuzzers: seconds must be a positive whole number, not '$seconds'" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for source in "$root"/tests/fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

cc="${FUZZ_CC:-clang-14}"
cxx="${FUZZ_CXX:-clang++-14}"
for tool in "$cc" "$cxx" cmake; do
    command -v "$tool" >/dev/null || { echo "run_fuzzers: $tool not found" >&2; exit 2; }
done
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# A build folder made by another generator cannot be reused with this one.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "CMAKE_CXX_COMPILER:.*clang" "$build/CMakeCache.txt"; then
    echo "run_fuzzers: $build was configured without clang; remove it first" >&2
    exit 2
fi

echo "== building ${targets[*]} in $build"
CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANTREL_FUZZ=ON -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2

fixed_layout=()
if [ -n "$seed" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout=(setarch "$(uname -m)" -R)
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zantrel-fuzz.XXXXXX")"
failed=0
summary=()
for target in "${targets[@]}"; do
    binary="$build/tests/fuzz/$target"
    corpus="$scratch/$target/corpus"
    artifacts="$scratch/$target/artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "$root/tests/fuzz/corpus/$target" ]; then
        cp "$root/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
    fi
    log="$scratch/$target/log.txt"
    seed_option=()
    [ -n "$seed" ] && seed_option=(-seed="$seed" -reload=0)
    echo "== $target for ${seconds}s${seed:+, seed $seed} (log: $log)"
    status=0
    # -timeout: one input may take at most 10 s; a hang becomes a reported timeout, not a stuck run.
    # -malloc_limit_mb: a single block may be larger than the memory limit, since the strings near the
    # 32-bit length limit reserve a 2 GB heap that they never fill; the memory actually used stays
    # under -rss_limit_mb.
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        "${fixed_layout[@]}" "$binary" "$corpus" "${seed_option[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=4096 -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    # The last line libFuzzer prints for the run: "#<runs> DONE cov: <edges> ft: <features> ...".
    stats="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 |
        sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+/\1 runs, /; s/[[:space:]]+lim:.*$//' || true)"
    runs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)"
    reproducers=("$artifacts"/*)
    if [ "$status" -ne 0 ] || [ -e "${reproducers[0]}" ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
        failed=1
        echo "!! $target FAILED (exit $status)"
        grep -E 'ERROR:|SUMMARY:|runtime error:|_fuzz:' "$log" | head -20 || true
        for r in "${reproducers[@]}"; do
            [ -e "$r" ] && echo "!! reproducer: $r   (replay: $binary -malloc_limit_mb=4096 $r)"
        done
        echo "!! full log: $log"
        summary+=("$target: FAILED")
    else
        echo "   $target: ${stats:-${runs:-0} runs}"
        summary+=("$target: ok, ${stats:-${runs:-0} runs}")
    fi
done

echo "== summary"
printf '   %s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    echo "run_fuzzers: failures found; the scratch folder $scratch keeps the reproducers and logs" >&2
    exit 1
fi
rm -rf "$scratch"
