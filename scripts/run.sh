#!/usr/bin/env bash
# Sets up, builds and runs the bundled demo scenario through the simulator:
# the real program on the stand-ins, printed as a timeline.
#   scripts/run.sh [--hex] [<scenario>]   (default: tools/sim/scenarios/demo.scn)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh" >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target corventa corventa-sim >&2

args=()
scenario=""
for arg in "$@"; do
  case "$arg" in
    -*) args+=("$arg") ;;
    *) scenario="$arg" ;;
  esac
done
exec "$BUILD/bin/corventa-sim" "${args[@]}" "${scenario:-$ROOT/tools/sim/scenarios/demo.scn}"
