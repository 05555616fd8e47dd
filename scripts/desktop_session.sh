#!/usr/bin/env bash
# Runs a command in the desktop a person has: a private session bus (which
# starts the accessibility bus and GTK's settings writer on demand) around a
# virtual display. Without the bus, dconf and WebKit's web process warn on
# every start, and the programs are tested on a desktop nobody uses. The bus
# and the services it starts keep their chatter out of the command's output.
#   scripts/desktop_session.sh COMMAND...             bus and a virtual display
#   scripts/desktop_session.sh --bus-only COMMAND...  bus only (the command
#                                                     starts its own displays)
set -euo pipefail
display=(xvfb-run -a -s "-screen 0 1920x1080x24")
if [[ "${1:-}" == "--bus-only" ]]; then
  shift
  display=()
fi
for tool in dbus-daemon ${display[0]:-}; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop_session: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 127
  fi
done

bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
bus_pid="$(sed -n 2p <<<"$bus")"
trap 'kill "$bus_pid" 2>/dev/null || true' EXIT
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
status=0
"${display[@]}" "$@" || status=$?
exit "$status"
