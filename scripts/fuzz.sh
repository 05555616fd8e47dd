#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# its corpus (fuzz/<target folder>/corpus when there is one). A crash, a leak
# or a sanitizer report fails the run.
#   CORVENTA_FUZZ_SECONDS  time per target (default 25)
# A target folder may hold `timeout_seconds`: libFuzzer's time-out for a
# single input (default 10). An input that runs longer is a finding, so a
# decoder that must work in microseconds per message sets it low.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"
SECONDS_PER_TARGET="${CORVENTA_FUZZ_SECONDS:-25}"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVENTA_FUZZ=ON -DCORVENTA_BENCH=OFF >/dev/null

# The targets: every add_executable under fuzz/, with its folder.
mapfile -t entries < <(grep -ho --with-filename 'add_executable([A-Za-z0-9_]*' \
  "$ROOT"/fuzz/*/CMakeLists.txt | sed 's/add_executable(//')
if [ ${#entries[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
targets=()
for entry in "${entries[@]}"; do targets+=("${entry##*:}"); done
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
status=0
for entry in "${entries[@]}"; do
  folder="$(dirname "${entry%%:*}")"
  target="${entry##*:}"
  # New inputs go to a scratch copy, so the repository's corpus stays as it is.
  corpus="$WORK/$target"
  mkdir -p "$corpus"
  if [ -d "$folder/corpus" ]; then cp -r "$folder/corpus/." "$corpus/"; fi
  timeout=10
  if [ -f "$folder/timeout_seconds" ]; then timeout="$(tr -d '[:space:]' <"$folder/timeout_seconds")"; fi
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s on $(ls "$corpus" | wc -l) seed inputs," \
    "at most ${timeout}s per input"
  if ! (cd "$WORK" && "$BUILD/bin/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
        >"$WORK/$target.log" 2>&1); then
    echo "fuzz: $target FOUND A PROBLEM:"
    tail -n 60 "$WORK/$target.log"
    # Keep the reproducer where CI can pick it up.
    mkdir -p "$BUILD/findings"
    cp "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-* "$BUILD/findings/" 2>/dev/null || true
    status=1
  else
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)" "$WORK/$target.log" | \
      sed "s/^/fuzz: $target /" || true
  fi
done
exit $status
