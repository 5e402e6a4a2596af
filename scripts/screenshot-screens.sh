#!/usr/bin/env bash
# Shows the login screen, the home screen (with an e-mail address stored) and the logout
# dialog on a virtual display and writes a PNG of the window for each.
#   scripts/screenshot-screens.sh [output folder] [tool options...]
# The folder defaults to build/screenshots; further options go to the tool, e.g.
# --size 360x560, --email someone@example.com. Also writes login-typed.png (both fields
# filled, spinner showing). Needs xvfb-run (package xvfb) and xauth.
set -euo pipefail
folder=$(realpath -m "${1:-build/screenshots}")
shift || true
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh
cmake --build "$build_dir" --target screens-screenshot
shoot() {
    local name=$1
    shift
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$build_dir/tools/screens-screenshot" --output "$folder/$name.png" "$@"
}
shoot login --screen login "$@"
shoot login-typed --screen login --typed --loading "$@"
shoot home --screen home "$@"
shoot logout --screen logout "$@"
