#!/usr/bin/env bash
# Takes the README's screenshots: the real application driven along the whole road against the
# reference service, under a virtual display and a private keyring and home.
#   scripts/screenshots-readme.sh [BUILD_DIR] [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")
output=$(realpath -m "${2:-docs/screenshots}")
mkdir -p "$output"
xvfb-run -a -s "-screen 0 800x900x24" scripts/with-keyring.sh \
    "$build_dir/tools/road-screenshots" \
    "$build_dir/tools/reference_service/zelbrin-reference-service" \
    "$PWD/samples/sardines_3good_1bad.jpg" "$output"
