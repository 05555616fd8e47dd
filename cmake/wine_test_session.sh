#!/bin/sh
# wine_test_session.sh start|stop <prefix> <wine> <wineserver>
# start: makes a fresh Wine prefix and leaves one wineserver running for it,
#        so that the test executables that follow start quickly.
# stop:  ends that wineserver and removes the prefix.
# WINEPREFIX must name <prefix> (CTest sets it for the whole run).
set -eu
action=$1 prefix=$2 wine=$3 wineserver=$4

if [ "${WINEPREFIX:-}" != "$prefix" ]; then
  echo "wine_test_session.sh: WINEPREFIX must be $prefix" >&2
  exit 2
fi

case "$action" in
  start)
    # A server left by an interrupted run would keep the old prefix open.
    [ -d "$prefix" ] && "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # Persistent: stays up between test executables until `stop`. It and the
    # services wineboot starts must not hold CTest's output pipe open, or
    # CTest waits for them: their output goes to a log in the prefix.
    log="$prefix/session.log"
    "$wineserver" -p </dev/null >"$log" 2>&1
    started=$(date +%s)
    if ! "$wine" wineboot --init </dev/null >>"$log" 2>&1; then
      cat "$log" >&2
      echo "wine_test_session.sh: wineboot failed in $prefix" >&2
      exit 1
    fi
    echo "Wine prefix $prefix ready in $(( $(date +%s) - started )) s"
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix"
    echo "Wine prefix $prefix removed"
    ;;
  *)
    echo "wine_test_session.sh: unknown action $action" >&2
    exit 2
    ;;
esac
