#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an optimised build and a build
# under AddressSanitizer and UndefinedBehaviorSanitizer; then the row workers' test under
# ThreadSanitizer and the fuzzers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

build_and_test() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j"$jobs"
    # A virtual X server for the tests that need a real display (clipboard, screenshots).
    (cd "$dir" && xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j"$jobs")
}

build_and_test "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DZUV_SANITIZE=OFF
# Assertions stay on in the sanitizer build; -O1 keeps it quick enough.
build_and_test "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DZUV_SANITIZE=ON -DZUV_BUILD_BENCH=OFF
# The row workers under ThreadSanitizer: a wait too short for the carried errors' order is a race there
# even where the results happen to agree. Only the engine and that test are built; shards run at once.
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -fsanitize=thread" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DZUV_BUILD_BENCH=OFF -DZUV_BUILD_GUI=OFF
cmake --build "$tsan" -j"$jobs" --target test_parallel_conversion
if "$tsan/tests/test_parallel_conversion" --gtest_list_tests > /dev/null 2>&1; then
    pids=()
    for ((shard = 0; shard < jobs; shard++)); do
        GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
            "$tsan/tests/test_parallel_conversion" > "$tsan/shard-$shard.log" 2>&1 &
        pids+=($!)
    done
    failed=0
    for ((shard = 0; shard < jobs; shard++)); do
        if ! wait "${pids[$shard]}"; then
            cat "$tsan/shard-$shard.log"
            failed=1
        fi
    done
    ((failed == 0)) || { echo "ThreadSanitizer: the row workers' test failed."; exit 1; }
    echo "ThreadSanitizer: the row workers' test passed in $jobs shards."
else
    echo "ThreadSanitizer cannot run on this machine; the row workers' race check is skipped."
fi
# Every fuzzer for a short, bounded time from a fixed seed (the long runs happen outside CI).
ZUV_FUZZ_PARALLEL=$jobs ZUV_FUZZ_SEED=${ZUV_FUZZ_SEED:-1} "$root/fuzz/run.sh" 10
