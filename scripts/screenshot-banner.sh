#!/usr/bin/env bash
# Shows the application window with a banner over the login screen on a virtual display and
# writes a PNG of the window.
#   scripts/screenshot-banner.sh [output.png] [tool options...]
# The output defaults to build/screenshots/banner.png; further options go to the tool, e.g.
# --colour '#994CAF50' (a see-through fill lets the blur behind the banner show),
# --size 360x560, --title, --message. Needs xvfb-run (package xvfb) and xauth.
set -euo pipefail
output=$(realpath -m "${1:-build/screenshots/banner.png}")
shift || true
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh
cmake --build "$build_dir" --target banner-screenshot
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    "$build_dir/tools/banner-screenshot" --output "$output" "$@"
