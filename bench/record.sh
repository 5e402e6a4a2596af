#!/usr/bin/env bash
# Measures the batch record (record-bench) on a file of 100,000 outcomes in 500 batches, beside
# Python's sqlite3 running the same statements on the same file in the same run. Prints a table
# of medians and 90th percentiles in milliseconds, then the times to open the history screen and
# one batch's screen over the same file (history-open-bench). Figures, not a pass/fail test.
#
#   bench/record.sh [BUILD_DIR] [OUTCOMES] [BATCHES] [REPEATS]
#
# BUILD_DIR defaults to build/ (record-bench is built there with the project).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
outcomes=${2:-100000}
batches=${3:-500}
repeats=${4:-200}
program="$build_dir/bench/record-bench"
if [ ! -x "$program" ]; then
    echo "record.sh: $program not found; build the project first (cmake --build $build_dir)" >&2
    exit 1
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
ours=$("$program" "$folder" "$outcomes" "$batches" "$repeats")
peer=$(python3 bench/record_peer.py "$folder" "$batches" "$repeats")
screens=""
if [ -x "$build_dir/bench/history-open-bench" ]; then
    # The bench's pictures are not images; what the screens say of that is not the figures.
    screens=$("$build_dir/bench/history-open-bench" "$folder" 50 2>/dev/null)
fi

echo "batch record: $outcomes outcomes in $batches batches, $repeats repeats each (ms)"
printf '%-40s %20s %20s\n' figure "record-bench p50/p90" "python3 p50/p90"
while read -r name median p90; do
    other=$(awk -v n="$name" '$1 == n { print $2 "/" $3 }' <<<"$peer")
    printf '%-40s %20s %20s\n' "$name" "$median/$p90" "${other:--}"
done <<<"$ours"
if [ -n "$screens" ]; then
    echo
    echo "screens over the same file, offscreen, 50 opens each: made, shown and painted (ms)"
    printf '%-40s %20s\n' figure "p50/p90"
    while read -r name median p90; do
        printf '%-40s %20s\n' "$name" "$median/$p90"
    done <<<"$screens"
fi
