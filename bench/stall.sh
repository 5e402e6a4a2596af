#!/usr/bin/env bash
# Measures how long the real application's interface thread stalls (the lateness of a 10 ms
# timer on it): in its first 10 s, while signing in and choosing a model and a folder up to the
# first announcement, and during a burst of results from the reference service; with a speech
# server and without one, beside an empty window that shows the machine's own lateness. Prints
# a table. Figures, not a pass/fail test.
#
#   bench/stall.sh [BUILD_DIR] [-- extra arguments for stall_bench.py, e.g. --runs 5]
#
# BUILD_DIR defaults to build/ (the application, the reference service and stall-floor are
# built there with the project). To measure an installed application instead, pass
# -- --app /usr/bin/zelbrin-app. Debian packages: xvfb, xauth, xdotool, dbus, gnome-keyring,
# speech-dispatcher, speech-dispatcher-espeak-ng (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build_dir=$1
    shift
fi
[ "${1:-}" = "--" ] && shift

for program in src/zelbrin-app tools/reference_service/zelbrin-reference-service \
    bench/stall-floor; do
    if [ ! -x "$build_dir/$program" ]; then
        echo "stall.sh: $build_dir/$program not found; build the project first" \
            "(cmake --build $build_dir)" >&2
        exit 1
    fi
done
for tool in xvfb-run xdotool speech-dispatcher; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "stall.sh: $tool not found; run scripts/setup.sh" >&2
        exit 1
    fi
done

exec python3 bench/stall_bench.py --app "$build_dir/src/zelbrin-app" \
    --service "$build_dir/tools/reference_service/zelbrin-reference-service" \
    --floor "$build_dir/bench/stall-floor" "$@"
