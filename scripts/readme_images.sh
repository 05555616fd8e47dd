#!/usr/bin/env bash
# Regenerates the README's pictures of the status panel (docs/images/): the
# program in corventa-sim, offline at start, in English and in French, in a
# 960x640 window, taken with the simulator's screenshot command.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"
OUT="$ROOT/docs/images"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target corventa-sim >/dev/null
mkdir -p "$OUT"

picture() {  # <language tag> <file name>
  "$BUILD/bin/corventa-sim" - >/dev/null <<SCENARIO
language $1
answer https://app.corventa.com/ error name-not-resolved
start
resize 960 640
wait 100ms
expect phase offline
screenshot "$OUT/$2"
close
SCENARIO
  echo "readme_images: $OUT/$2"
}
picture en-US status_panel_en.png
picture fr-FR status_panel_fr.png
