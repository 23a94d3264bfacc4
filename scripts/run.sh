#!/usr/bin/env bash
# Installs what is missing, builds ZUVui and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_SANITIZE=OFF
cmake --build "$root/build/release" -j"$(nproc)" --target ZUVui
exec "$root/build/release/src/ZUVui" "$@"
