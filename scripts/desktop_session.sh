#!/usr/bin/env bash
# Runs a command in the desktop a person has: a private session bus (which
# starts the accessibility bus and GTK's settings writer on demand) around a
# virtual display. Without the bus, dconf and WebKit's web process warn on
# every start, and the programs are tested on a desktop nobody uses.
#   scripts/desktop_session.sh COMMAND...             bus and a virtual display
#   scripts/desktop_session.sh --bus-only COMMAND...  bus only (the command
#                                                     starts its own displays)
set -euo pipefail
for tool in dbus-run-session xvfb-run; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop_session: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 127
  fi
done
if [[ "${1:-}" == "--bus-only" ]]; then
  shift
  exec dbus-run-session -- "$@"
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
