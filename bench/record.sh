#!/usr/bin/env bash
# Measures the batch record (record-bench) on a file of 100,000 outcomes in 500 batches, beside
# Python's sqlite3 running the same statements on the same file in the same run. Prints a table
# of medians and 90th percentiles in milliseconds. Figures, not a pass/fail test.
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

echo "batch record: $outcomes outcomes in $batches batches, $repeats repeats each (ms)"
printf '%-40s %20s %20s\n' figure "record-bench p50/p90" "python3 p50/p90"
while read -r name median p90; do
    other=$(awk -v n="$name" '$1 == n { print $2 "/" $3 }' <<<"$peer")
    printf '%-40s %20s %20s\n' "$name" "$median/$p90" "${other:--}"
done <<<"$ours"
