#!/usr/bin/env python3
"""Cold start of the real program against the local deployment: from the
process start to the application page painted on the screen (its band's
colour sampled from the screen), with a fresh profile each run, and the CPU
time the shell process and the browser's processes (WebKit's web and network
processes) had used by then, which a busy machine stretches less than the
wall time; then the peak memory of each side. With --floor, the bare GTK +
WebKitGTK program (bench/floor/floor_browser.c) starts alternately with the
program, through the same deployment, and is measured the same way.

  bench_start.py --bin BUILD/bin --out FOLDER [--runs N] [--floor] [--trace]

Needs a display (bench.sh starts a virtual one). Prints one JSON object:
{"start_s": [...], "shell_cpu_s": [...], "browser_cpu_s": [...],
"shell_mb": [...], "browser_mb": [...]}, and the same under "floor" with
--floor. Every process of one start has ended before the next begins. The
screen is polled every few milliseconds, so a start is measured to within
about one poll.

With --trace, both programs print their start-up steps
(platform/linux/start_trace.h) counted from the instant this script started
them; the JSON then has "trace": {step: [ms, ...]} on each side, and the
medians of each step are printed on standard error, side by side.

With --smaps, the UI process's resident memory once the page has settled is
read by mapping (/proc/PID/smaps: each file, and the anonymous, heap and
shared-memory mappings), and the mappings that differ most between the two
programs are printed on standard error."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo import Demo  # noqa: E402
import corventa_site as site  # noqa: E402


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_by_mapping(pid):
    """{mapping: kB resident}: files by path, the rest as the kernel names them."""
    by = {}
    name = None
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                fields = line.split()
                if not fields:
                    continue
                if not fields[0].endswith(":"):  # a mapping's first line
                    name = fields[5] if len(fields) > 5 else "[anonymous]"
                    if name.startswith("/SYSV"):
                        name = "[System V shared memory]"
                elif fields[0] == "Rss:" and name:
                    by[name] = by.get(name, 0) + int(fields[1])
    except OSError:
        pass
    return by


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def browser_processes(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        children.setdefault(parent, []).append((int(pid), name))
    found, todo = [], [root]
    while todo:
        for pid, name in children.get(todo.pop(), []):
            todo.append(pid)
            if name.startswith("WebKit"):
                found.append(pid)
    return found


def site_url():
    return f"https://{site.APP}/"


def wait_gone(pids, timeout=15.0):
    """Until every process of a start has ended (SIGKILL after `timeout`)."""
    end = time.monotonic() + timeout
    while True:
        alive = [pid for pid in pids if os.path.exists(f"/proc/{pid}")]
        if not alive:
            return
        if time.monotonic() > end:
            for pid in alive:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        time.sleep(0.02)


def wait_painted(demo, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if demo.page_painted():
            return True
        time.sleep(0.003)
    return demo.page_painted()


def read_trace(path):
    """{step: ms} from the "start: 12.3 ms step" lines, first of each."""
    steps = {}
    with open(path, errors="replace") as f:
        for line in f:
            if not line.startswith("start: "):
                continue
            number, _, step = line[len("start: "):].strip().partition(" ms ")
            try:
                steps.setdefault(step, float(number))
            except ValueError:
                pass
    return steps


def measure_start(demo, command, env, into, trace_file=None, smaps=False):
    stderr = subprocess.DEVNULL
    if trace_file:
        stderr = open(trace_file, "w")
    start_ns = time.monotonic_ns()
    if trace_file:
        env = dict(env, CORVENTA_TRACE_START=str(start_ns))
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
    painted = wait_painted(demo, 60)
    elapsed = (time.monotonic_ns() - start_ns) / 1e9
    shell_cpu = cpu_seconds(program.pid)
    browser_cpu = sum(cpu_seconds(pid) for pid in browser_processes(program.pid))
    time.sleep(1.0)  # let the page settle before reading the peaks
    browsers = browser_processes(program.pid)
    browser = sum(peak_kb(pid) for pid in browsers)
    shell = peak_kb(program.pid)
    mappings = resident_by_mapping(program.pid) if smaps else None
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=15)
    wait_gone(browsers)
    if trace_file:
        stderr.close()
    if painted:
        if trace_file:
            steps = read_trace(trace_file)
            steps["page painted (screen)"] = round(elapsed * 1e3, 1)
            for step, ms in steps.items():
                into.setdefault("trace", {}).setdefault(step, []).append(ms)
        if mappings:
            for name, kb in mappings.items():
                into.setdefault("smaps_kb", {}).setdefault(name, []).append(kb)
        into["start_s"].append(round(elapsed, 3))
        into["shell_cpu_s"].append(round(shell_cpu, 2))
        into["browser_cpu_s"].append(round(browser_cpu, 2))
        into["shell_mb"].append(round(shell / 1024, 1))
        into["browser_mb"].append(round(browser / 1024, 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--floor", action="store_true",
                        help="alternate with the bare GTK + WebKitGTK program")
    parser.add_argument("--trace", action="store_true",
                        help="collect the start-up steps each program prints")
    parser.add_argument("--smaps", action="store_true",
                        help="the UI process's resident memory by mapping")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    demo = Demo(args.bin, args.out)
    demo.start_server()
    results = {"start_s": [], "shell_cpu_s": [], "browser_cpu_s": [], "shell_mb": [],
               "browser_mb": []}
    if args.floor:
        results["floor"] = {key: [] for key in results}
    certs = os.path.join(args.out, "certs")
    try:
        for run in range(args.runs):
            sides = [(results, "corventa-local")]
            if args.floor:
                floor = (results["floor"], "floor_browser")
                # Which goes first alternates, so neither always meets a warmer machine.
                sides = sides + [floor] if run % 2 == 0 else [floor] + sides
            for into, program_name in sides:
                home = os.path.join(args.out, "home")
                shutil.rmtree(home, ignore_errors=True)
                os.makedirs(home)
                env = demo.desktop_environment(home, os.path.join(args.out, "launches.log"))
                command = [os.path.join(args.bin, program_name),
                           f"--proxy=http://127.0.0.1:{demo.port}", f"--certificates={certs}"]
                if program_name == "floor_browser":
                    command += [f"--profile={os.path.join(home, 'profile')}", site_url()]
                trace_file = os.path.join(args.out, f"trace-{program_name}-{run}.log") \
                    if args.trace else None
                measure_start(demo, command, env, into, trace_file, args.smaps)
    finally:
        demo.stop_server()
    if args.trace:
        print_trace(results)
    if args.smaps and "floor" in results:
        print_mappings(results)
    print(json.dumps(results))


def print_mappings(results, rows=15):
    def median(values):
        values = sorted(values)
        return values[len(values) // 2]
    ours = {name: median(kb) for name, kb in results.get("smaps_kb", {}).items()}
    theirs = {name: median(kb) for name, kb in results["floor"].get("smaps_kb", {}).items()}
    names = set(ours) | set(theirs)
    print("UI process resident kB by mapping (medians)       program  bare program  difference",
          file=sys.stderr)
    for name in sorted(names, key=lambda n: -abs(ours.get(n, 0) - theirs.get(n, 0)))[:rows]:
        a, b = ours.get(name, 0), theirs.get(name, 0)
        print(f"{name[-48:]:48} {a:>9} {b:>13} {a - b:>+11}", file=sys.stderr)
    print(f"{'all':48} {sum(ours.values()):>9} {sum(theirs.values()):>13} "
          f"{sum(ours.values()) - sum(theirs.values()):>+11}", file=sys.stderr)


def print_trace(results):
    def median(values):
        values = sorted(values)
        return values[len(values) // 2]
    sides = [("program", results.get("trace", {}))]
    if "floor" in results:
        sides.append(("bare program", results["floor"].get("trace", {})))
    steps = {}
    for _, trace in sides:
        for step, values in trace.items():
            steps[step] = min(steps.get(step, 1e9), median(values))
    width = max([len(step) for step in steps] + [4])
    print("median ms from the process start".ljust(width) + "".join(
        f"{name:>14}" for name, _ in sides), file=sys.stderr)
    for step in sorted(steps, key=steps.get):
        cells = "".join(f"{median(trace[step]):>14.1f}" if step in trace else f"{'':>14}"
                        for _, trace in sides)
        print(step.ljust(width) + cells, file=sys.stderr)


if __name__ == "__main__":
    main()
