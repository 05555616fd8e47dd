#!/usr/bin/env bash
# Builds the Windows program alone: build-windows/bin/corventa.exe beside its
# data folder, cross-compiled with mingw-w64 (cmake/toolchains/). Runs on
# Linux; the result runs on Windows or under Wine.
#   scripts/build_windows.sh [cmake --build arguments, e.g. --target app]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"
cmake --build "$BUILD" -j "$JOBS" "$@"
