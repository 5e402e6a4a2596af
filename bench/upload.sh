#!/usr/bin/env bash
# Upload benchmark: sends one 1 GiB file to a loopback sink, once with the application's own
# upload code (upload-file) and once with curl -F, and prints peak memory (RSS of the whole
# process) and throughput of each.
#
#   bench/upload.sh [BUILD_DIR] [RUNS]      defaults: build, 3
#
# Needs the benchmark tools built (ZELBRIN_BUILD_BENCHMARKS, on by default), curl and GNU time
# (/usr/bin/time). Each tool is run RUNS times, alternating; the table shows the best run of
# each (the machine may be shared, and the best run is the least disturbed one).
# Goals: our peak RSS under 30 MB; our throughput at least 0.8 times curl's.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
runs=${2:-3}
tools="$build_dir/bench"
for tool in "$tools/upload-file" "$tools/upload-sink" /usr/bin/time curl; do
    command -v "$tool" >/dev/null || { echo "upload.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
sink_pid=
cleanup() {
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null && wait "$sink_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

file="$work/photo.bin"
size_mib=1024
echo "creating a ${size_mib} MiB file in $work"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null # both tools then read it from the page cache

"$tools/upload-sink" >"$work/sink.port" 2>"$work/sink.log" &
sink_pid=$!
for _ in $(seq 50); do
    [ -s "$work/sink.port" ] && break
    sleep 0.1
done
port=$(head -n 1 "$work/sink.port")
url="http://127.0.0.1:$port/post/"

# Runs one measured command; prints "peak_kb seconds" and checks that it got a 200.
measure() {
    local name=$1
    shift
    /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
        echo "upload.sh: $name failed:" >&2
        cat "$work/$name.err" "$work/$name.out" >&2
        exit 1
    }
    local status
    status=$(tail -n 1 "$work/$name.out")
    if [ "$status" != 200 ]; then
        echo "upload.sh: $name got status $status" >&2
        exit 1
    fi
    local peak elapsed
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
    # "h:mm:ss" or "m:ss.ss" into seconds.
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time" |
        awk -F: '{s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s}')
    echo "$peak $elapsed"
}

best_ours_kb=0 best_ours_s=0 best_curl_kb=0 best_curl_s=0
for run in $(seq "$runs"); do
    read -r kb s < <(measure ours "$tools/upload-file" "$url" "$file" bench-token)
    echo "run $run: upload-file  peak ${kb} kB, ${s} s"
    if [ "$best_ours_s" = 0 ] || awk "BEGIN {exit !($s < $best_ours_s)}"; then best_ours_s=$s; fi
    [ "$kb" -gt "$best_ours_kb" ] && best_ours_kb=$kb

    read -r kb s < <(measure curl curl -sS -o /dev/null -w '%{http_code}\n' \
        -F "capture=@$file" "$url")
    echo "run $run: curl         peak ${kb} kB, ${s} s"
    if [ "$best_curl_s" = 0 ] || awk "BEGIN {exit !($s < $best_curl_s)}"; then best_curl_s=$s; fi
    [ "$kb" -gt "$best_curl_kb" ] && best_curl_kb=$kb
done

echo
awk -v size="$size_mib" -v okb="$best_ours_kb" -v os="$best_ours_s" \
    -v ckb="$best_curl_kb" -v cs="$best_curl_s" 'BEGIN {
    printf "%-12s %16s %12s %12s\n", "tool", "peak RSS (MB)", "time (s)", "MiB/s"
    printf "%-12s %16.1f %12.2f %12.0f\n", "upload-file", okb / 1024, os, size / os
    printf "%-12s %16.1f %12.2f %12.0f\n", "curl -F", ckb / 1024, cs, size / cs
    ratio = (size / os) / (size / cs)
    printf "\nthroughput ratio (ours / curl): %.2f  (goal >= 0.80: %s)\n", ratio, (ratio >= 0.8) ? "met" : "missed"
    printf "peak RSS of upload-file: %.1f MB  (goal < 30 MB: %s)\n", okb / 1024, (okb / 1024 < 30) ? "met" : "missed"
}'
echo "(peak RSS is the highest of the runs, time the best of $runs runs of ${size_mib} MiB)"
