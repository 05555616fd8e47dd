#!/usr/bin/env bash
# Builds and runs every benchmark, measures the demo scenario's peak resident
# memory from outside the process, and prints one table with the targets.
#   CORVENTA_BENCH_MIN_TIME  --benchmark_min_time per benchmark (default 0.2)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${CORVENTA_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVENTA_JOBS:-$(nproc)}"
MIN_TIME="${CORVENTA_BENCH_MIN_TIME:-0.2}"

"$ROOT/scripts/setup.sh" >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVENTA_BENCH=ON >/dev/null
# Every executable under bench/, and the simulator for the memory figure.
mapfile -t benches < <(grep -ho 'add_executable([A-Za-z0-9_]*' "$ROOT"/bench/*/CMakeLists.txt |
  sed 's/add_executable(//')
cmake --build "$BUILD" -j "$JOBS" --target "${benches[@]}" corventa-sim corventa-local \
  corventa_webkit >&2

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
for bench in "${benches[@]}"; do
  # The floors (bench/floor) are programs the benchmarks start, not benchmarks.
  [[ "$bench" == floor_* ]] && continue
  echo "bench: $bench" >&2
  "$BUILD/bin/$bench" --benchmark_min_time="$MIN_TIME" --benchmark_format=json \
    --benchmark_out="$OUT/$bench.json" --benchmark_out_format=json >/dev/null
done

# Node's URL parser over the policy benchmark's corpus, when Node is here: the
# policy's parse and origin test is held to at least twice its speed.
if command -v node >/dev/null && [ -x "$BUILD/bin/policy_bench" ]; then
  echo "bench: node new URL over the policy corpus" >&2
  mkdir -p "$OUT/node"
  "$BUILD/bin/policy_bench" --corpus_out="$OUT/node/policy_corpus.json"
  app_host="$(sed -n 's/^CORVENTA_APP_HOST:STRING=//p' "$BUILD/CMakeCache.txt")"
  node "$ROOT/bench/policy/node_url_bench.js" "$OUT/node/policy_corpus.json" "$app_host" \
    >"$OUT/node/result"
fi

# Peak RSS of the whole demo run, as the kernel accounted it for the child.
echo "bench: demo scenario memory" >&2
/usr/bin/time -f "%M" -o "$OUT/demo.rss" "$BUILD/bin/corventa-sim" \
  "$ROOT/tools/sim/scenarios/demo.scn" >"$OUT/demo.out"

# The real program against the local deployment, in a virtual display: cold
# start to the page painted, and the peak memory of the shell and the browser,
# beside the bare GTK + WebKitGTK program started alternately with it.
echo "bench: real program start (WebKit, local deployment)" >&2
NO_AT_BRIDGE=1 "$ROOT/scripts/desktop_session.sh" python3 \
  "$ROOT/tools/deployment/bench_start.py" --bin "$BUILD/bin" --out "$OUT/webkit" --runs 5 --floor \
  >"$OUT/webkit.start"

python3 - "$OUT" <<'PY'
import glob, json, os, sys
out = sys.argv[1]
# Targets by benchmark name (seconds); rows without one are shown for reference.
targets = {
    "BM_CorpusOriginTest/iterations:1/manual_time": 200e-9,
    "BM_StartToFirstFrame/manual_time": 20e-3,
    # corventa on a virtual display (window_bench): the reported time of the
    # idle row is the CPU time used in 10 s; its label has the peak memory.
    "BM_StartToFirstToolbarPixel/iterations:7/manual_time": 100e-3,
    # The same under a headless Weston (no target: shown beside the X11 row;
    # each reading waits for a repaint of the output, up to a 60 Hz frame).
    "BM_IdleCpuOver10s/iterations:1/manual_time": 50e-3,
    "BM_FirstFrameToReady/manual_time": 1e-3,
    "BM_StateReportRebuildAndLayout": 20e-6,
    "BM_PanelTextMeasurementCached": 50e-6,
    "BM_PaintFullFrame/100": 2e-3,
    "BM_PaintSpinnerFrame": 0.3e-3,
    "BM_EncodeDecodeStateReport": 100e-9,
}
# Every 64 KB message must decode or be rejected within a millisecond.
targets.update({name: 1e-3 for name in (
    "BM_DecodeWorst64K_DescendingNestedKeys", "BM_DecodeWorst64K_DescendingIntKeys",
    "BM_DecodeWorst64K_EqualNestedKeys", "BM_DecodeWorst64K_ListOfNulls",
    "BM_DecodeWorst64K_ListOfOneEntryMaps", "BM_DecodeWorst64K_RejectedAtTheEnd")})
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def fmt(seconds):
    for unit, factor in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= factor:
            return f"{seconds / factor:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"
rows = []
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    suite = os.path.basename(path)[:-5]
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            if b.get("error_occurred"):
                rows.append((suite, b["name"], "error: " + b.get("error_message", ""), "", "FAIL"))
            continue
        t = b["real_time"] * scale[b["time_unit"]]
        cpu = b["cpu_time"] * scale[b["time_unit"]]
        target = targets.get(b["name"])
        label = b.get("label", "")
        name = b["name"] + (f" ({label})" if label else "")
        # Manual-time benchmarks time only a span of each iteration; their CPU
        # figure covers the whole iteration and is not comparable.
        rows.append((suite, name, fmt(t), "" if "manual_time" in name else fmt(cpu),
                     "< " + fmt(target) if target else "",
                     ("ok" if t < target else "MISSED") if target else ""))
        # A start measured beside its floor: both medians and the ratio (held
        # to a target where the start has one).
        if "times_floor" in b:
            rows.append((suite, "  medians: program / floor (plain GTK window, same band)",
                         f"{fmt(b['shell_median_ms'] / 1e3)} / {fmt(b['floor_median_ms'] / 1e3)}",
                         "", "", ""))
            rows.append((suite, "  program / floor", f"{b['times_floor']:.2f}x", "",
                         "<= 1.15x" if target else "",
                         ("ok" if b["times_floor"] <= 1.15 else "MISSED") if target else ""))
# Node's new URL over the same corpus, and how many times faster the policy is.
node_result = os.path.join(out, "node", "result")
if os.path.exists(node_result):
    with open(node_result) as f:
        node = json.loads(f.read())
    rows.append(("node", node["name"], fmt(node["seconds_per_url"]), "", "", ""))
    with open(os.path.join(out, "policy_bench.json")) as f:
        ours = next((b["real_time"] * scale[b["time_unit"]] for b in json.load(f)["benchmarks"]
                     if b["name"] == "BM_CorpusOriginTest/iterations:1/manual_time"), None)
    if ours:
        ratio = node["seconds_per_url"] / ours
        rows.append(("policy_bench", "corpus origin test: times faster than node", f"{ratio:.2f}x",
                     "", ">= 2x", "ok" if ratio >= 2 else "MISSED"))
with open(os.path.join(out, "demo.rss")) as f:
    rss_kb = int(f.read().split()[-1])
rows.append(("corventa-sim", "demo scenario peak RSS", f"{rss_kb / 1024:.1f} MB", "",
             "< 30 MB", "ok" if rss_kb < 30 * 1024 else "MISSED"))
with open(os.path.join(out, "webkit.start")) as f:
    start = json.load(f)
def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")
runs = len(start["start_s"])
seconds = median(start["start_s"])
rows.append(("corventa-local", f"cold start to ready, page painted (median of {runs})",
             fmt(seconds) if runs else "did not start", "", "< 1 s",
             "ok" if runs and seconds < 1.0 else "MISSED"))
# CPU time used up to the painted page: what a busy machine stretches least.
rows.append(("corventa-local", "  by then: shell process", "",
             f"{median(start['shell_cpu_s']):.2f} s", "", ""))
rows.append(("corventa-local", "  by then: browser processes (web + network)", "",
             f"{median(start['browser_cpu_s']):.2f} s", "", ""))
rows.append(("corventa-local", "shell process peak RSS", f"{median(start['shell_mb']):.1f} MB",
             "", "", ""))
rows.append(("corventa-local", "browser processes peak RSS (web + network)",
             f"{median(start['browser_mb']):.1f} MB", "", "", ""))
# The bare GTK + WebKitGTK program, started alternately with the program.
floor = start.get("floor")
if floor and floor["start_s"] and runs:
    def ratio_row(what, ours, theirs, limit):
        value = median(ours) / median(theirs) if median(theirs) else float("nan")
        rows.append(("corventa-local", f"  {what}: program / bare program", f"{value:.2f}x", "",
                     f"<= {limit}x", "ok" if value <= limit else "MISSED"))
    rows.append(("floor_browser", f"cold start to page painted (median of {len(floor['start_s'])})",
                 fmt(median(floor["start_s"])), "", "", ""))
    rows.append(("floor_browser", "  by then: UI process / browser processes", "",
                 f"{median(floor['shell_cpu_s']):.2f} s / {median(floor['browser_cpu_s']):.2f} s",
                 "", ""))
    rows.append(("floor_browser", "UI process / browser processes peak RSS",
                 f"{median(floor['shell_mb']):.1f} MB / {median(floor['browser_mb']):.1f} MB", "",
                 "", ""))
    ratio_row("start to page painted", start["start_s"], floor["start_s"], 1.05)
    ratio_row("CPU of all processes by then",
              [a + b for a, b in zip(start["shell_cpu_s"], start["browser_cpu_s"])],
              [a + b for a, b in zip(floor["shell_cpu_s"], floor["browser_cpu_s"])], 1.1)
    ratio_row("UI process peak RSS", start["shell_mb"], floor["shell_mb"], 1.1)
header = ("suite", "benchmark", "real time", "cpu time", "target", "")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(6)]
# Real time is what the targets are for; on a busy machine it runs ahead of
# the CPU time, so the load is printed with the table.
print(f"load average: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
for r in [header] + rows:
    print("  ".join(r[i].ljust(widths[i]) for i in range(6)).rstrip())
PY
