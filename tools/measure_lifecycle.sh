#!/usr/bin/env bash
# Measures the lifecycle's two budgets on the real program: how long until the window appears after
# start, and how much processor time the whole process takes while it has nothing to do.
# "Nothing to do" is the lifecycle test program's idle scenario: a main module that only runs its
# end-of-statement step (the benchmark's own key waits are measured by bench/wait_shares.sh).
# Usage: tools/measure_lifecycle.sh [build folder, default build/measure] [idle seconds, default 10]
#        [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/measure}
idle_seconds=${2:-10}
runs=${3:-5}
bash tools/ensure_deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTREL_TESTS=ON -DZANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target lifecycle_program window_probe >/dev/null
program="$build/tests/e2e/lifecycle_program"
probe="$build/tools/window_probe"
source tools/virtual_display.sh

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
process_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

worst_appear=0
for run in $(seq 1 "$runs"); do
    start=$(now_ms)
    "$program" idle >/dev/null 2>&1 &
    pid=$!
    "$probe" find Lifecycle 10000 >/dev/null
    appear=$(( $(now_ms) - start ))
    [ "$appear" -gt "$worst_appear" ] && worst_appear=$appear
    echo "run $run: window appeared after $appear ms (load $(cut -d' ' -f1 /proc/loadavg))"
    if [ "$run" -eq "$runs" ]; then
        sleep 1
        hz=$(getconf CLK_TCK)
        before=$(process_ticks "$pid")
        sleep "$idle_seconds"
        after=$(process_ticks "$pid")
        awk -v t=$(( after - before )) -v hz="$hz" -v s="$idle_seconds" \
            'BEGIN { printf "idle processor use: %.2f%% of one core over %d s\n", 100 * t / hz / s, s }'
    fi
    "$probe" close Lifecycle >/dev/null
    wait "$pid" || true
    sleep "0.$(( RANDOM % 10 ))"
done
echo "slowest window appearance: $worst_appear ms (budget 1500 ms; bench/startup_vs_glxgears.sh compares" \
     "the benchmark's own start-up with glxgears')"
