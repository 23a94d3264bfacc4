#!/usr/bin/env bash
# ZUVui on a real X server: the clipboard shared with another X client (xclip) and a screenshot
# after a photograph-like picture was dropped on the window.
#   x11smoke.sh <x11_smoke> <makephoto> <work dir>
# The screenshot is left in <work dir>/screenshot.png. Runs on an X server of its own (xvfb-run),
# as large as the window, so that no other client shares its clipboard. Exit status 77: skipped.
set -euo pipefail
driver=$1
makephoto=$2
work=$3
for tool in xvfb-run xauth xclip; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
mkdir -p "$work"
rm -f "$work/screenshot.png"
"$makephoto" "$work/photo.jpg"
export ZUVUI_SMOKE_PHOTO=$work/photo.jpg
export ZUVUI_SMOKE_SHOT=$work/screenshot.png
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1680x800x24" "$driver"
test -s "$work/screenshot.png"
