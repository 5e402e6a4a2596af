#!/usr/bin/env bash
# Measures watch-folder (the app's directory watcher) against inotifywait -m -r (inotify-tools)
# and python3-watchdog on the same workloads, and prints a table. Figures, not a pass/fail test.
#
#   bench/watch.sh [BUILD_DIR] [-- extra arguments for watch_bench.py, e.g. --scale 0.1]
#
# BUILD_DIR defaults to build/ (watch-folder is built there with the project). A peer that is
# not installed is left out of the table. Debian packages: inotify-tools, python3-watchdog, time.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build_dir=$1
    shift
fi
[ "${1:-}" = "--" ] && shift

watch_folder="$build_dir/bench/watch-folder"
if [ ! -x "$watch_folder" ]; then
    echo "watch.sh: $watch_folder not found; build the project first (cmake --build $build_dir)" >&2
    exit 1
fi

args=(--watch-folder "$watch_folder")
if command -v inotifywait >/dev/null 2>&1; then
    args+=(--inotifywait "$(command -v inotifywait)")
else
    echo "watch.sh: inotifywait not found (package inotify-tools); left out" >&2
fi
# The python that has watchdog may not be the first python3 on the PATH.
watchdog_python=
for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null 2>&1 &&
        "$candidate" -c 'import watchdog.observers' >/dev/null 2>&1; then
        watchdog_python=$(command -v "$candidate")
        break
    fi
done
if [ -n "$watchdog_python" ]; then
    args+=(--watchdog-python "$watchdog_python")
else
    echo "watch.sh: python3-watchdog not found; left out" >&2
fi
if [ ! -x /usr/bin/time ]; then
    echo "watch.sh: /usr/bin/time not found (package time)" >&2
    exit 1
fi

exec python3 bench/watch_bench.py "${args[@]}" "$@"
