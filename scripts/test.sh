#!/usr/bin/env bash
# Sets up, configures, builds and runs every test through CTest.
# Exits non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"

# The Windows program, cross-compiled, and its tests under Wine (one
# throw-away Wine prefix for the run; the display checks on a virtual display).
CORVENTA_JOBS="$JOBS" "$ROOT/scripts/build_windows.sh"
ctest --test-dir "${CORVENTA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}" --output-on-failure -j "$JOBS"
