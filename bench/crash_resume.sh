#!/usr/bin/env bash
# Measures a batch resumed after SIGKILL (crash-resume: the record, the analysis controller and
# the folder watch without the screen): 1,000 photos wait in the record while the analysis
# service is down, the program is killed, and the next start resumes the batch against a
# loopback analysis service (analysis-sink) that answers each upload in 20 ms. Beside it, the
# same uploads by curl, four at a time, to the same kind of sink. Prints tables. Figures, not a
# pass/fail test; builds nothing.
#
#   bench/crash_resume.sh [BUILD_DIR] [-- extra arguments for crash_resume_bench.py,
#                                        e.g. --runs 1 --count 200]
#
# BUILD_DIR defaults to build/ (crash-resume and analysis-sink are built there with the
# project). A peer that is not installed is left out. Debian packages: curl, time.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build_dir=$1
    shift
fi
[ "${1:-}" = "--" ] && shift

args=()
for program in crash-resume analysis-sink; do
    if [ ! -x "$build_dir/bench/$program" ]; then
        echo "crash_resume.sh: $build_dir/bench/$program not found; build the project first" \
            "(cmake --build $build_dir)" >&2
        exit 1
    fi
done
args+=(--crash-resume "$build_dir/bench/crash-resume" --sink "$build_dir/bench/analysis-sink")
args+=(--photo samples/sardines_3good_1bad.jpg)
if [ ! -x /usr/bin/time ]; then
    echo "crash_resume.sh: /usr/bin/time not found (package time)" >&2
    exit 1
fi
if command -v curl >/dev/null 2>&1; then
    args+=(--curl "$(command -v curl)")
else
    echo "crash_resume.sh: curl not found; peer left out" >&2
fi

exec python3 bench/crash_resume_bench.py "${args[@]}" "$@"
