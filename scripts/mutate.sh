#!/usr/bin/env bash
# The mutation check: puts each fault of tools/mutate/mutations.txt into the
# code in turn, rebuilds what changed (in build-mutate/), runs the tests the
# fault concerns and prints a table (mutation, killed by which test, or
# SURVIVED). Exits 1 when a mutation survives or the list is stale. Not part
# of CI: it rebuilds and reruns tests once per mutation. Arguments go to
# tools/mutate/mutate.py (--only <text> runs a subset).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" >&2
exec python3 "$ROOT/tools/mutate/mutate.py" "$@"
