#!/usr/bin/env bash
# Builds everything with clang under the address and undefined-behaviour
# sanitizers (separate build folder) and runs every test. Any finding fails.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

# -O1 keeps the build quick and the reports readable; line tables are enough
# for the stack traces.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DCORVENTA_SANITIZE=ON -DCORVENTA_BENCH=OFF -DCORVENTA_FUZZ=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
# The display tests (label "display": GTK under Xvfb) stay out: GTK, fontconfig
# and the X libraries keep caches for the life of the process, which the leak
# checker reports; they run in the normal build.
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -LE display
