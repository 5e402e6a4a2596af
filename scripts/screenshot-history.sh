#!/usr/bin/env bash
# Shows the history of past batches and one batch's results on a virtual display, over a record
# of several batches whose pictures the reference service's analysis draws from samples/, and
# writes a PNG of the window for each: history.png, history-empty.png, history-not-kept.png and batch.png.
#   scripts/screenshot-history.sh [output folder] [tool options...]
# The folder defaults to build/screenshots; further options go to the tool, e.g.
# --size 360x560. Needs xvfb-run (package xvfb) and xauth.
set -euo pipefail
folder=$(realpath -m "${1:-build/screenshots}")
shift || true
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh
cmake --build "$build_dir" --target history-screenshot
shoot() {
    local name=$1
    shift
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$build_dir/tools/history-screenshot" --samples "$PWD/samples" \
        --output "$folder/$name.png" "$@"
}
shoot history --view history "$@"
shoot history-empty --view history --empty "$@"
shoot history-not-kept --view history --not-kept "$@"
shoot batch --view batch "$@"
