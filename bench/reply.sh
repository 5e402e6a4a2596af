#!/usr/bin/env bash
# Time from a large analysis reply's last byte to its fields stored and its picture decoded,
# against a Python peer (json + base64 + Pillow) on the same reply.
#   bench/reply.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
megabytes=${2:-20}
runs=${3:-7}
body=$(mktemp)
trap 'rm -f "$body"' EXIT
QT_QPA_PLATFORM=offscreen "$build_dir/bench/reply-decode" "$megabytes" "$runs" --write "$body"
if /usr/bin/python3 -c "import PIL" 2>/dev/null; then
    /usr/bin/python3 bench/reply_decode_peer.py "$body" "$runs"
else
    echo "python peer skipped: python3-pil is not installed"
fi
