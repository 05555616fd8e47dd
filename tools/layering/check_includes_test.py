#!/usr/bin/env python3
"""The layering check on small trees made for each case: it must pass a
clean tree and fail each kind of violation, naming the file and line."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# Headers every case's tree has.
HEADERS = ["platform/win32/win32.h", "platform/win32/machine.h",
           "platform/win32/window_manager_state.h", "platform/win32/display_backend.h",
           "platform/win32/gtk/gtk_backend.h", "platform/webview2/webview2.h",
           "platform/webview2/runtime_internal.h", "platform/toolkit/framework/widget.h",
           "webview_host/state.h", "shell/host_window.h", "protocol/bridge_protocol.h"]

# (name, file, its include, expected to pass)
CASES = [
    ("product code with a public header", "webview_host/a.cpp", "platform/win32/win32.h", True),
    ("product code with the protocol", "ui/a.cpp", "protocol/bridge_protocol.h", True),
    ("a test with a control header", "tests/a_test.cpp", "platform/win32/machine.h", True),
    ("a backend with its seam", "platform/win32/gtk/a.cpp", "platform/win32/display_backend.h",
     True),
    ("a relative include in the same folder", "webview_host/b.cpp", "state.h", True),
    ("product code with a control header", "webview_host/a.cpp", "platform/win32/machine.h",
     False),
    ("product code with a backend", "shell/a.cpp", "platform/win32/gtk/gtk_backend.h", False),
    ("the UI library with the host", "ui/a.cpp", "webview_host/state.h", False),
    ("the UI library with Win32", "ui/a.cpp", "platform/win32/win32.h", False),
    ("the host with the shell", "webview_host/a.cpp", "shell/host_window.h", False),
    ("a backend with a stand-in's internals", "platform/win32/gtk/a.cpp",
     "platform/win32/window_manager_state.h", False),
    ("a backend with another stand-in", "platform/win32/gtk/a.cpp",
     "platform/webview2/webview2.h", False),
    ("a stand-in with its backend", "platform/win32/a.cpp", "platform/win32/gtk/gtk_backend.h",
     False),
    ("a test with an internal header", "tests/a_test.cpp", "platform/webview2/runtime_internal.h",
     False),
    ("a tool with an internal header", "tools/a.cpp", "platform/win32/window_manager_state.h",
     False),
    ("a header that is not in the tree", "tests/a_test.cpp", "platform/win32/missing.h", False),
    ("a file no rule covers", "elsewhere/a.cpp", "platform/win32/win32.h", False),
]


def Write(root, path, text=""):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def main():
    failures = 0
    for name, path, header, passes in CASES:
        with tempfile.TemporaryDirectory() as root:
            for h in HEADERS:
                Write(root, h)
            Write(root, path, f'#include <string>\n\n#include "{header}"\n')
            run = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True,
                                 text=True)
            ok = (run.returncode == 0) == passes
            if ok and not passes:
                ok = f"{path}:" in run.stderr
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode}, expected "
                      f"{'success' if passes else 'a violation in ' + path}\n"
                      f"{run.stdout}{run.stderr}", file=sys.stderr)
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
