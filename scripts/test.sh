#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an optimised build and a build
# under AddressSanitizer and UndefinedBehaviorSanitizer.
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
# Every fuzzer for a short, bounded time from a fixed seed (the long runs happen outside CI).
ZUV_FUZZ_PARALLEL=$jobs ZUV_FUZZ_SEED=${ZUV_FUZZ_SEED:-1} "$root/fuzz/run.sh" 10
