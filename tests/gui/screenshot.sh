#!/usr/bin/env bash
# Takes a screenshot of the real ZUVui window on a virtual X server:
#   tests/gui/screenshot.sh <build dir> <output.png>
set -euo pipefail
build=$1
output=$2
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# A fresh settings store, so the picture shows the defaults.
export XDG_CONFIG_HOME=$config
xvfb-run -a -s "-screen 0 1648x768x24" bash -c '
    "$0/src/ZUVui" & app=$!
    sleep 3
    "$0/tests/gui/grabscreen" "$1" 0 0 1648 768
    kill "$app"
    wait "$app" || true
' "$build" "$output"
