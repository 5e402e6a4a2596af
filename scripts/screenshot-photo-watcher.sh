#!/usr/bin/env bash
# Shows the application window on the folder-watch screen on a virtual display and writes a
# PNG of each view: the results view (with a result picture and counts) and the loading panel,
# alone and over an earlier result.
#   scripts/screenshot-photo-watcher.sh [output folder] [tool options...]
# The folder defaults to build/screenshots; further options go to the tool, e.g.
# --size 360x560 or --model 'white prawn'. Needs xvfb-run (package xvfb) and xauth.
set -euo pipefail
output_dir=$(realpath -m "${1:-build/screenshots}")
shift || true
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh
cmake --build "$build_dir" --target photo-watcher-screenshot
for view in results loading loading-over-result; do
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$build_dir/tools/photo-watcher-screenshot" --view "$view" \
        --output "$output_dir/photo-watcher-$view.png" "$@"
done
