#!/usr/bin/env python3
"""Checks every quoted #include in the tree against the layering rules below.

Each file is judged by the most specific rule whose folder (or file) holds
it. A rule allows header patterns (fnmatch: `*` crosses folders) and may
forbid some again; an include that no allowed pattern covers, or that a
forbidden one does, is a violation. Angle-bracket includes (the standard
library, GTK, gtest) are not checked.

  check_includes.py [--root DIR]   prints each violation as file:line and
                                   exits 1 when there is one, 0 otherwise
"""
import argparse
import fnmatch
import os
import re
import sys

# The one switch between the real Windows headers and the stand-ins'.
WINDOWS_API = ["platform/windows_api.h"]
# Headers of the stand-ins that product code is written against.
PUBLIC_WIN32 = ["platform/win32/win32.h", "platform/win32/win32_types.h",
                "platform/win32/system.h", "platform/win32/shell.h", "platform/win32/uri.h",
                "platform/win32/windowing.h"]
PUBLIC_COM = ["platform/com/com.h", "platform/com/base_types.h"]
PUBLIC_WEBVIEW2 = ["platform/webview2/webview2.h"]
# The executable's side of the toolkit: embedding API and host channels.
PUBLIC_TOOLKIT_HOST = ["platform/toolkit/engine.h", "platform/toolkit/embedding.h",
                       "platform/toolkit/view_controller.h", "platform/toolkit/method_channel.h",
                       "platform/toolkit/method_result.h", "platform/toolkit/binary_messenger.h",
                       "platform/toolkit/standard_codec.h"]
# The UI library's side: the widget framework and its channel.
PUBLIC_TOOLKIT_UI = ["platform/toolkit/framework/[!/]*.h", "platform/toolkit/ui_method_channel.h",
                     "platform/toolkit/standard_codec.h"]
PUBLIC = WINDOWS_API + PUBLIC_WIN32 + PUBLIC_COM + PUBLIC_WEBVIEW2 + PUBLIC_TOOLKIT_HOST

# Control headers: tests, tools and the composition roots drive the
# stand-ins through them; product code never does.
CONTROL = ["platform/win32/machine.h", "platform/win32/desktop_control.h",
           "platform/win32/main_thread.h", "platform/win32/paths.h",
           "platform/win32/uri_control.h", "platform/win32/display_backend.h",
           "platform/webview2/runtime_control.h", "platform/webview2/webview2_loader.h",
           "platform/toolkit/toolkit_control.h"]

# Headers shared by the sources of one stand-in or runtime only.
INTERNAL = ["platform/toolkit/engine_core.h", "platform/toolkit/tooltip_window.h",
            "platform/toolkit/view_painting.h", "platform/webview2/runtime_internal.h",
            "platform/webview2/web_view_impl.h", "platform/webview2/webkit/internal.h",
            "platform/webview2/webkit/web_view.h", "platform/win32/window_manager_state.h",
            "platform/win32/system_state.h", "platform/win32/uri_parser.h",
            "platform/win32/uri_idna.h"]

# The generated build settings (cmake/Settings.cmake).
SETTINGS = ["corventa/settings.h"]

# (folder or file, allowed, forbidden). The longest matching folder wins.
RULES = [
    # Product code: its own folder, the bridge protocol, public platform headers.
    ("ui/", ["ui/*", "protocol/*"] + PUBLIC_TOOLKIT_UI, []),
    ("webview_host/", ["webview_host/*", "protocol/*"] + SETTINGS + PUBLIC, []),
    ("shell/", ["shell/*", "webview_host/web_view_host.h"] + PUBLIC, []),
    ("protocol/", [], []),
    ("resources/", [], []),
    # A composition root puts a platform together: public and control
    # headers, the backends' entry headers.
    ("app/linux/", ["app/linux/*", "platform/win32/gtk/gtk_backend.h",
                    "platform/webview2/webkit/webkit_runtime.h",
                    "platform/webview2/webkit/module_host.h"] + PUBLIC + CONTROL, []),
    # The stand-ins themselves; never their backends.
    ("platform/", ["platform/*"], ["platform/win32/gtk/*", "platform/webview2/webkit/*"]),
    # Backends: their own folder and the seam they plug into.
    ("platform/win32/gtk/", ["platform/win32/gtk/*", "platform/linux/*",
                             "platform/win32/display_backend.h", "platform/win32/machine.h",
                             "platform/win32/desktop_control.h", "platform/win32/main_thread.h",
                             "platform/win32/paths.h"] + PUBLIC_WIN32, []),
    ("platform/webview2/webkit/", ["platform/webview2/webkit/*", "platform/linux/*",
                                   "platform/webview2/webview2.h",
                                   "platform/webview2/webview2_loader.h",
                                   "platform/webview2/core/*"] + PUBLIC_COM,
     ["platform/webview2/webkit/webkit_runtime.h"]),
    # The COM objects both runtimes share know no engine: only the
    # interfaces they implement.
    ("platform/webview2/core/", ["platform/webview2/core/*", "platform/webview2/webview2.h"]
     + PUBLIC_COM, []),
    # The loader's side of the WebKit runtime, linked into the program: it
    # opens the module and hands it the window thread's services.
    ("platform/webview2/webkit/webkit_runtime.cpp",
     ["platform/webview2/webkit/webkit_runtime.h", "platform/webview2/webkit/module_host.h",
      "platform/linux/start_trace.h", "platform/win32/machine.h", "platform/win32/main_thread.h",
      "platform/win32/paths.h"], []),
    ("platform/webview2/webkit/pages/", [], []),
    # Tests, tools, benchmarks and fuzz targets: anything but internals.
    ("tests/", ["*"], INTERNAL),
    # The parser's unit test holds its shortcut and its general path to one
    # result, which only the parser's own header offers.
    ("tests/platform/win32/uri_test.cpp", ["*"],
     [h for h in INTERNAL if h != "platform/win32/uri_parser.h"]),
    ("tools/", ["*"], INTERNAL),
    ("bench/", ["*"], INTERNAL),
    ("fuzz/", ["*"], INTERNAL),
]

SOURCE_ENDINGS = (".h", ".cpp", ".c", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def RuleFor(path):
    best = None
    for rule in RULES:
        where = rule[0]
        matches = path.startswith(where) if where.endswith("/") else path == where
        if matches and (best is None or len(where) > len(best[0])):
            best = rule
    return best


def Allowed(header, rule):
    _, allowed, forbidden = rule
    if any(fnmatch.fnmatchcase(header, p) for p in forbidden):
        return False
    return any(fnmatch.fnmatchcase(header, p) for p in allowed)


def Resolve(root, path, written):
    # Includes are written from the tree's root; a bare or relative name
    # means the including file's folder.
    if os.path.exists(os.path.join(root, written)) or written in SETTINGS:
        return os.path.normpath(written)
    local = os.path.normpath(os.path.join(os.path.dirname(path), written))
    if os.path.exists(os.path.join(root, local)):
        return local
    return None


def Check(root):
    problems = []
    checked = 0
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")
                   and not (rel_top == "." and d in ("scripts", "docs", "assets"))]
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.normpath(os.path.join(rel_top, name))
            rule = RuleFor(path)
            if rule is None:
                problems.append(f"{path}: no layering rule covers this file")
                continue
            checked += 1
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = Resolve(root, path, m.group(1))
                    if header is None:
                        problems.append(f"{path}:{number}: includes \"{m.group(1)}\", "
                                        "which is not in the tree")
                    elif not Allowed(header, rule):
                        problems.append(f"{path}:{number}: includes {header}, which the rule "
                                        f"for {rule[0]} does not allow")
    return checked, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    checked, problems = Check(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if checked == 0:
        print("no source files found under " + root, file=sys.stderr)
        return 1
    print(f"{checked} files checked against the layering rules: {len(problems)} violation(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
