#!/usr/bin/env bash
# Sets up, builds and runs the program.
#   scripts/run.sh                          the program in a real window, its browser
#                                           routed to the local deployment
#                                           (tools/deployment). With no display it runs
#                                           under a virtual one, plays a day of use, saves a
#                                           screenshot of each step in <build>/demo/screens
#                                           and prints the timeline.
#   scripts/run.sh --sim [--hex] [<scenario>]  the simulator's demo scenario instead (the
#                                           program on the stand-ins, on a simulated clock;
#                                           default tools/sim/scenarios/demo.scn)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh" >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [[ "${1:-}" == "--sim" ]]; then
  shift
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
fi

cmake --build "$BUILD" -j "$JOBS" --target corventa corventa-local corventa_webkit >&2
OUT="$BUILD/demo"
mkdir -p "$OUT"
export NO_AT_BRIDGE=1

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: playing the demo in a virtual one; screenshots in $OUT/screens" >&2
  exec "$ROOT/scripts/desktop_session.sh" \
    python3 "$ROOT/tools/deployment/demo.py" --bin "$BUILD/bin" --out "$OUT"
fi

# A person at the display: the deployment in the background, the program in
# front, until its window is closed.
coproc SERVER { exec python3 "$ROOT/tools/deployment/server.py" --certs "$OUT/certs" \
  --log "$OUT/requests.log"; }
trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
read -r _ PORT <&"${SERVER[0]}"
echo "local deployment on 127.0.0.1:$PORT (requests in $OUT/requests.log)" >&2
"$BUILD/bin/corventa-local" "--proxy=http://127.0.0.1:$PORT" "--certificates=$OUT/certs"
