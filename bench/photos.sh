#!/usr/bin/env bash
# Fetches real colour photos for the whole-road benchmark without installing anything: downloads the
# Debian package of scikit-image (whose test data holds a few photographs), unpacks it in a scratch
# directory and copies the colour photos into the directory given (default: ./photos).
#
#   bench/photos.sh /tmp/photos
#   ZUV_BENCH_PHOTOS=/tmp/photos taskset -c 7 build/release/bench/bench_road --benchmark_filter=/RGB/
#
# Needs apt-get (after apt-get update) and dpkg-deb, as on any Debian machine; root is not needed.
set -euo pipefail
target=$(mkdir -p "${1:-photos}" && cd "${1:-photos}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && apt-get download python3-skimage >/dev/null)
dpkg-deb -x "$scratch"/python3-skimage_*.deb "$scratch/root"
data=$(find "$scratch/root" -type d -path '*/skimage/data' | head -n 1)
if [ -z "$data" ]; then
    echo "photos.sh: no skimage/data in the package" >&2
    exit 1
fi
count=0
for name in astronaut.png chelsea.png coffee.png hubble_deep_field.jpg ihc.png motorcycle_left.png \
    motorcycle_right.png retina.jpg rocket.jpg; do
    if [ -f "$data/$name" ]; then
        cp "$data/$name" "$target/"
        count=$((count + 1))
    fi
done
echo "photos.sh: $count photos in $target"
[ "$count" -gt 0 ]
