#!/usr/bin/env python3
"""Cold start of the real program against the local deployment: from the
process start to the application page painted on the screen (its band's
colour sampled from the screen), with a fresh profile each run, and the CPU
time the shell process and the browser's processes (WebKit's web and network
processes) had used by then, which a busy machine stretches less than the
wall time; then the peak memory of each side.

  bench_start.py --bin BUILD/bin --out FOLDER [--runs N]

Needs a display (bench.sh starts a virtual one). Prints one JSON object:
{"start_s": [...], "shell_cpu_s": [...], "browser_cpu_s": [...],
"shell_mb": [...], "browser_mb": [...]}. The screen is
polled, so a start is measured to within about one poll (tens of ms)."""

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


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    demo = Demo(args.bin, args.out)
    demo.start_server()
    results = {"start_s": [], "shell_cpu_s": [], "browser_cpu_s": [], "shell_mb": [],
               "browser_mb": []}
    try:
        for run in range(args.runs):
            home = os.path.join(args.out, "home")
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
            env = demo.desktop_environment(home, os.path.join(args.out, "launches.log"))
            start = time.monotonic()
            program = subprocess.Popen(
                [os.path.join(args.bin, "corventa-local"), f"--proxy=http://127.0.0.1:{demo.port}",
                 f"--certificates={os.path.join(args.out, 'certs')}"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            painted = Demo.wait(demo.page_painted, 60)
            elapsed = time.monotonic() - start
            shell_cpu = cpu_seconds(program.pid)
            browser_cpu = sum(cpu_seconds(pid) for pid in browser_processes(program.pid))
            time.sleep(1.0)  # let the page settle before reading the peaks
            browser = sum(peak_kb(pid) for pid in browser_processes(program.pid))
            shell = peak_kb(program.pid)
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=15)
            if painted:
                results["start_s"].append(round(elapsed, 3))
                results["shell_cpu_s"].append(round(shell_cpu, 2))
                results["browser_cpu_s"].append(round(browser_cpu, 2))
                results["shell_mb"].append(round(shell / 1024, 1))
                results["browser_mb"].append(round(browser / 1024, 1))
    finally:
        demo.stop_server()
    print(json.dumps(results))


if __name__ == "__main__":
    main()
