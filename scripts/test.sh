#!/usr/bin/env bash
# Sets up, checks the house rules (formatting, layers, include cycles), builds and runs every test:
# once in a normal build with warnings as errors (from which the Debian package is then made,
# installed and smoke-tested, and whose Windows branches are compiled for Windows), once with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

echo "== house rules: formatting, layers and include cycles =="
scripts/check-format.sh
scripts/check-includes.py src

echo "== build and test =="
# Configured for /usr, so that the Debian package can be made from this build.
BUILD_DIR=build BUILD_TYPE=RelWithDebInfo scripts/build.sh -DZELBRIN_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_INSTALL_PREFIX=/usr
ctest --test-dir build -j "$jobs" --timeout 300

echo "== Debian package: make it, install it, smoke-test the installed program, purge it =="
scripts/test-package.sh build

echo "== the Windows branches, compiled for Windows (syntax and types only) =="
scripts/check-windows-syntax.sh build

echo "== build and test with sanitizers =="
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
BUILD_DIR=build-sanitize BUILD_TYPE=Debug scripts/build.sh \
    -DZELBRIN_WARNINGS_AS_ERRORS=ON -DZELBRIN_SANITIZE=ON -DZELBRIN_BUILD_BENCHMARKS=OFF
ctest --test-dir build-sanitize -j "$jobs" --timeout 600

echo "== fuzz the analysis reply handling for a fixed short time =="
BUILD_DIR=build-fuzz BUILD_TYPE=RelWithDebInfo BUILD_TARGET=fuzz_analysis_reply CXX=clang++ \
    scripts/build.sh -DZELBRIN_FUZZ=ON -DZELBRIN_BUILD_TESTS=OFF
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build-fuzz/tests/fuzz/fuzz_analysis_reply -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
    "$corpus" tests/fuzz/corpus 2>&1 | tail -n 4
