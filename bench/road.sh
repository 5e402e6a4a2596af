#!/usr/bin/env bash
# Measures the photos' road (road-burst: watcher, queue and analysis controller without the
# screen) against a loopback analysis service (analysis-sink), on a burst of 1,000 photos and
# on an outage of the service, beside inotifywait | xargs -P 4 curl on the same burst. Prints
# tables. Figures, not a pass/fail test.
#
#   bench/road.sh [BUILD_DIR] [-- extra arguments for road_bench.py, e.g. --count 200]
#
# BUILD_DIR defaults to build/ (road-burst and analysis-sink are built there with the project).
# A peer that is not installed is left out. Debian packages: inotify-tools, curl, time.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build_dir=$1
    shift
fi
[ "${1:-}" = "--" ] && shift

args=()
for program in road-burst analysis-sink; do
    if [ ! -x "$build_dir/bench/$program" ]; then
        echo "road.sh: $build_dir/bench/$program not found; build the project first" \
            "(cmake --build $build_dir)" >&2
        exit 1
    fi
done
args+=(--road-burst "$build_dir/bench/road-burst" --sink "$build_dir/bench/analysis-sink")
args+=(--photo samples/sardines_3good_1bad.jpg)
if [ ! -x /usr/bin/time ]; then
    echo "road.sh: /usr/bin/time not found (package time)" >&2
    exit 1
fi
if command -v inotifywait >/dev/null 2>&1 && command -v curl >/dev/null 2>&1; then
    args+=(--inotifywait "$(command -v inotifywait)" --curl "$(command -v curl)")
else
    echo "road.sh: inotifywait (package inotify-tools) or curl not found; peer left out" >&2
fi

exec python3 bench/road_bench.py "${args[@]}" "$@"
