#!/usr/bin/env bash
# Runs fuzz targets of the fuzz build (`make fuzz`) for a set time each. Each target's seed corpus and regression
# inputs are its starting corpus; what it finds is kept in <build>/fuzz-corpus/<target>/, a crash, leak or timeout
# in <build>/fuzz-artifacts/<target>/ (add it to fuzz/regressions/<target>/ once fixed), and its log in
# <build>/fuzz-logs/<target>.log. One line per target sums up the run: inputs run, coverage, peak memory.
#
#   scripts/run_fuzzers.sh <fuzz build folder> <seconds each> <target>...
#
# QUELLIX_FUZZ_PARALLEL=2 runs two targets at once (the default is one at a time); QUELLIX_FUZZ_SECONDS_<target>
# (QUELLIX_FUZZ_SECONDS_picture=1800) gives one target a time of its own. The exit status is 1 when a target
# failed.
set -uo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 <fuzz build folder> <seconds each> <target>..." >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
source_folder=$(cd "$(dirname "$0")/../fuzz" && pwd)
parallel=${QUELLIX_FUZZ_PARALLEL:-1}
mkdir -p "$build/fuzz-logs"
# Reports name functions and lines through LLVM's symbolizer (clang-16's own when installed).
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/bin/llvm-symbolizer-16 /usr/bin/llvm-symbolizer; do
        if [ -x "$symbolizer" ]; then
            export ASAN_SYMBOLIZER_PATH=$symbolizer
            break
        fi
    done
fi

run_target() {
    local target=$1
    local time_variable="QUELLIX_FUZZ_SECONDS_$target"
    local time=${!time_variable:-$seconds}
    local corpus="$build/fuzz-corpus/$target"
    local artifacts="$build/fuzz-artifacts/$target"
    local log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$artifacts"
    local seeds=("$source_folder/corpus/$target")
    if [ -d "$source_folder/regressions/$target" ]; then
        seeds+=("$source_folder/regressions/$target")
    fi
    # A slow input is a fault too: the decoders promise bounded work per input byte.
    "$build/fuzz/fuzz_$target" "$corpus" "${seeds[@]}" \
        -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log" 2>&1
    local status=$?
    local runs peak_rss coverage
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    peak_rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    if [ $status -eq 0 ]; then
        echo "fuzz: $target passed ${time} s: ${runs:-?} inputs, ${coverage:-cov: ?}, peak RSS ${peak_rss:-?} MB"
    else
        echo "fuzz: $target FAILED (status $status) after up to ${time} s: see $log and $artifacts"
    fi
    return $status
}

failed=0
running=0
for target in "$@"; do
    if [ ! -x "$build/fuzz/fuzz_$target" ]; then
        echo "fuzz: no program for target $target in $build/fuzz" >&2
        failed=1
        continue
    fi
    run_target "$target" &
    running=$((running + 1))
    if [ $running -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
