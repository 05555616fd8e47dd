#!/usr/bin/env python3
"""Puts small faults into the code that decides what the browser may load,
open, download or ask, one at a time, and checks that a test notices each.

For every mutation in the list (mutations.txt beside this file): the text
`find` must occur exactly once in `file`; it is replaced by `replace`, the
build brings only what depends on that file up to date, the tests named by
`tests` run (a CTest regular expression, or "fast": every test that needs no
display), and the file is put back. A
mutation is KILLED when a test fails (the table names it), SURVIVED when all
pass, NO-BUILD when the fault does not compile, STALE when `find` no longer
matches the code exactly once (the list needs updating), and EQUIVALENT when
the list says so (with the reason) and it is not run.

  mutate.py [--build DIR] [--only SUBSTRING] [--list FILE]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read_mutations(path):
    """Blocks of `key: value` lines, separated by blank lines; '#' starts a comment line."""
    mutations, current = [], {}
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if current:
                    mutations.append(current)
                    current = {}
                continue
            key, sep, value = line.partition(": ")
            if not sep or key not in ("name", "file", "find", "replace", "tests", "equivalent"):
                sys.exit(f"{path}:{number}: expected 'name|file|find|replace|tests|equivalent: ...'")
            # A value may go on over several lines, each starting with "find: " again etc.
            current[key] = current[key] + "\n" + value if key in current else value
    if current:
        mutations.append(current)
    for m in mutations:
        missing = [k for k in ("name", "file", "find", "replace", "tests") if k not in m]
        if missing:
            sys.exit(f"{path}: mutation {m.get('name', '?')!r} lacks {', '.join(missing)}")
    return mutations


def run(command, cwd, log):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    log.write(f"$ {' '.join(command)}\n{result.stdout}\n")
    return result


def failed_tests(output):
    names, listing = [], False
    for line in output.splitlines():
        if "The following tests FAILED" in line:
            listing = True
            continue
        if listing:
            match = re.match(r"\s*\d+ - (\S+)", line)
            if match:
                names.append(match.group(1))
    return names


def main():
    # Ended from outside, the file being mutated is still put back (finally).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-mutate"))
    parser.add_argument("--list", default=os.path.join(ROOT, "tools", "mutate", "mutations.txt"))
    parser.add_argument("--only", default="", help="run the mutations whose name contains this")
    args = parser.parse_args()

    mutations = [m for m in read_mutations(args.list) if args.only in m["name"]]
    log_path = os.path.join(args.build, "mutate.log")
    os.makedirs(args.build, exist_ok=True)
    log = open(log_path, "w", encoding="utf-8")

    print(f"mutate: building {args.build}", file=sys.stderr)
    if run(["cmake", "-S", ROOT, "-B", args.build, "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCORVENTA_BENCH=OFF"], ROOT, log).returncode:
        sys.exit(f"mutate: configure failed (see {log_path})")
    if run(["cmake", "--build", args.build], ROOT, log).returncode:
        sys.exit(f"mutate: the unmutated tree does not build (see {log_path})")

    rows, started = [], time.time()
    for m in mutations:
        path = os.path.join(ROOT, m["file"])
        if "equivalent" in m:
            rows.append((m["name"], "EQUIVALENT", m["equivalent"]))
            continue
        with open(path, encoding="utf-8") as source:
            original = source.read()
        if original.count(m["find"]) != 1:
            rows.append((m["name"], "STALE", f"{original.count(m['find'])} matches in {m['file']}"))
            continue
        print(f"mutate: {m['name']}", file=sys.stderr)
        try:
            with open(path, "w", encoding="utf-8") as source:
                source.write(original.replace(m["find"], m["replace"]))
            if run(["cmake", "--build", args.build], ROOT, log).returncode:
                rows.append((m["name"], "NO-BUILD", ""))
                continue
            # "fast" is every test without a display; anything else a regex.
            selection = ["-LE", "display"] if m["tests"] == "fast" else ["-R", m["tests"]]
            result = run(["ctest", "--test-dir", args.build, *selection, "-j2", "--timeout", "600"],
                         ROOT, log)
            if "No tests were found" in result.stdout:
                rows.append((m["name"], "STALE", f"no test matches {m['tests']}"))
            elif result.returncode:
                names = failed_tests(result.stdout)
                shown = ", ".join(names[:3]) + (f" (+{len(names) - 3})" if len(names) > 3 else "")
                rows.append((m["name"], "KILLED", shown))
            else:
                rows.append((m["name"], "SURVIVED", ""))
        finally:
            with open(path, "w", encoding="utf-8") as source:
                source.write(original)
    # Leave the build matching the tree again.
    run(["cmake", "--build", args.build], ROOT, log)

    width = max([len(r[0]) for r in rows] + [8])
    print(f"{'mutation':<{width}}  {'result':<10}  by")
    for name, verdict, detail in rows:
        print(f"{name:<{width}}  {verdict:<10}  {detail}")
    counts = {v: sum(1 for r in rows if r[1] == v) for v in
              ("KILLED", "SURVIVED", "NO-BUILD", "STALE", "EQUIVALENT")}
    print(", ".join(f"{n} {v.lower()}" for v, n in counts.items()) +
          f"; {time.time() - started:.0f} s (log: {log_path})")
    return 1 if counts["SURVIVED"] or counts["STALE"] or counts["NO-BUILD"] else 0


if __name__ == "__main__":
    sys.exit(main())
