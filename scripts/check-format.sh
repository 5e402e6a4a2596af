#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format (with the project's
# .clang-format) would make of it, and names the places. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is missing; run scripts/setup.sh" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${files[@]}"
