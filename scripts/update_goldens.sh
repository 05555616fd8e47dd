#!/usr/bin/env bash
# Regenerates the golden images in tests/data/golden after an intended change
# of what the shell looks like: builds the golden test and runs it in update
# mode, which writes what it paints, and the display lists it painted from
# (<name>.cvdl), instead of comparing. Look at the images
# (and at `git diff --stat tests/data/golden`) before committing them.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target golden_shell_test
"$BUILD/tests/golden_shell_test" --update-goldens
echo "update_goldens: images written to $ROOT/tests/data/golden"
