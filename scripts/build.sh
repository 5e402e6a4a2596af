#!/usr/bin/env bash
# Configures and builds into build/ (or the folder named by BUILD_DIR), passing any extra
# arguments to CMake's configure step. BUILD_TARGET limits the build to one target.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
