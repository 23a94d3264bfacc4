#!/usr/bin/env bash
# Builds the libFuzzer executables with clang and the address and undefined-behaviour sanitizers, then
# fuzzes every target for a bounded time, two at a time. Fails when a target crashes, leaks, runs out of
# memory or (for the readers) takes longer than the timeout on one input; the failing inputs are left
# in <build>/run/<target>/artifacts, to be kept under fuzz/crashers/<target>/ once mended.
#
#   fuzz/run.sh [seconds per target]       (default 20; environment: ZUV_FUZZ_BUILD_DIR, ZUV_FUZZ_PARALLEL,
#                                           ZUV_FUZZ_SEED: a fixed libFuzzer seed, random when unset or 0)
#
# The settings targets run in fork mode, which goes on after an input that exceeds the timeout: some
# settings are slow by design (the YJK brute-force search takes minutes per screen), so a timeout there
# is listed, not failed. Their crashes, leaks and exhausted memory fail as everywhere else.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
build=${ZUV_FUZZ_BUILD_DIR:-$root/build/fuzz}
parallel=${ZUV_FUZZ_PARALLEL:-2}
seed=${ZUV_FUZZ_SEED:-0}
targets="png jpeg zuv sc sr palette dispatch settings settings_raw"

# Assertions stay on: an engine invariant that an input breaks is a finding too.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DZUV_FUZZ=ON -DZUV_SANITIZE=ON -DZUV_BUILD_GUI=OFF -DZUV_BUILD_BENCH=OFF -DZUV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) zuv_fuzz_corpus

run_target() {
    local target=$1 seeds=$1 work="$build/run/$1"
    [ "$target" = settings_raw ] && seeds=settings
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    # Seeds, committed inputs and kept crashers all start the run; new inputs go to the work copy.
    for dir in "$build/fuzz/corpus/$seeds" "$root/fuzz/corpus/$seeds" "$root/fuzz/crashers/$target"; do
        [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f -exec cp -t "$work/corpus" {} +
    done
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
                   -print_final_stats=1 -seed="$seed" -artifact_prefix="$work/artifacts/")
    local dict="$root/fuzz/dict/${seeds}.dict"
    [ -f "$dict" ] && options+=(-dict="$dict")
    case $target in
        settings*) options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0) ;;
    esac
    if "$build/fuzz/fuzz_$target" "${options[@]}" "$work/corpus" >"$work/log.txt" 2>&1; then
        local slow=""
        slow=$(find "$work/artifacts" -name 'timeout-*' | wc -l)
        [ "$slow" -gt 0 ] && slow=", $slow inputs over the timeout (kept in $work/artifacts)" || slow=""
        echo "fuzz_$target: ok, $(grep -aoE 'cov: [0-9]+ ft: [0-9]+' "$work/log.txt" | tail -1)$slow"
        return 0
    fi
    echo "fuzz_$target: FAILED; log $work/log.txt, inputs:" $(ls "$work/artifacts")
    grep -a -A30 -E '^==[0-9]+==ERROR|FUZZ PROPERTY BROKEN|SUMMARY' "$work/log.txt" | head -60 || true
    return 1
}

failed=0
pids=()
names=()
for target in $targets; do
    run_target "$target" &
    pids+=($!)
    names+=("$target")
    if [ "${#pids[@]}" -ge "$parallel" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
