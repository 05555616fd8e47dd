#!/usr/bin/env python3
"""corventa.exe under Wine on a virtual display, as a person sees it.

On an Xvfb and window manager of its own (display_test.py's, the Linux
display tests' helpers), in the test run's Wine prefix: the window titled
"Corventa" shows the toolbar and the "no runtime" panel, in English or (with a
French user language) in French, and its client area matches the committed
picture; Install hands the runtime's download page to the default browser
(Wine's winebrowser, pointed at a script that writes down what it gets);
closing the window ends the program with 0 and leaves nothing running.

    display_test.py <bin-folder> <reference-folder> <download-url> en|fr [--update]

--update writes the reference picture instead of comparing with it (look at
it before committing it). CORVENTA_DISPLAY_SHOTS=<folder> keeps the screens.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform",
                                "win32", "gtk"))
import display_test as desktop  # noqa: E402  (the Linux display tests' helpers)
from display_test import Failure, check, run  # noqa: E402

BIN, REFERENCES, DOWNLOAD_URL, LANGUAGE = (sys.argv[1:5] + [""] * 4)[:4]
BIN, REFERENCES = os.path.abspath(BIN), os.path.abspath(REFERENCES)
UPDATE = "--update" in sys.argv[5:]
WINE = shutil.which("wine") or "wine"
PATIENCE = 60  # Wine starts its desktop process with the first window
# The screen the program meets: the Wine prefix's default display settings
# (made without a display) are 1024x768, so the X screen is too, and the
# window's size is the same on every run.
SCREEN = "1024x768x24"
# What a channel of a pixel may differ from the reference: text is drawn by
# the same code every run, so this only absorbs rounding.
TOLERANCE = 8
LANGUAGES = {"en": "C.UTF-8", "fr": "fr_FR.UTF-8"}
# A point of Install in the client area (1016x741 at 96 DPI): the panel's
# first button, in its fill left of its label (in both languages), and the
# colour of that fill.
INSTALL_AT = (395, 460)
BUTTON_FILL = (0x0F, 0xBD, 0xB8)


def wine_env(extra=None):
    env = dict(os.environ)
    check(env.get("WINEPREFIX"), "WINEPREFIX is not set: run through CTest (the wine_session "
                                 "fixture makes the run's prefix)")
    env.update({"WINEDEBUG": "-all"})
    env.update(extra or {})
    return env


def reg_add(key, value, data):
    result = subprocess.run([WINE, "reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"],
                            capture_output=True, text=True, env=wine_env(), timeout=PATIENCE)
    check(result.returncode == 0, f"wine reg add {key} {value} failed: {result.stderr}")


def prepare_prefix(recorder):
    # Xvfb's RandR output reads as disconnected to Wine, whose windows then
    # never map: Wine takes the screen's size from the X server instead.
    reg_add(r"HKCU\Software\Wine\X11 Driver", "UseXRandR", "N")
    # The default browser: winebrowser runs the first program of this list.
    reg_add(r"HKCU\Software\Wine\WineBrowser", "Browsers", recorder)


def desktops_without_this_display():
    """Pids of the prefix's desktop processes (explorer.exe /desktop) that
    are not on this test's display. wineboot starts one without a display
    when the run's prefix is made; while it lives, the prefix's windows get
    no display driver ("no driver could be loaded") and never show."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().decode(errors="replace")
            if "explorer.exe" not in command or "/desktop" not in command:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = dict(item.split("=", 1) for item in
                                   f.read().decode(errors="replace").split("\0") if "=" in item)
        except OSError:
            continue
        if environment.get("WINEPREFIX") == os.environ["WINEPREFIX"] and \
                environment.get("DISPLAY") != os.environ["DISPLAY"]:
            found.append(int(pid))
    return found


def wait_for_desktop_without_display_to_end():
    deadline = time.time() + PATIENCE
    while desktops_without_this_display():
        check(time.time() < deadline,
              f"the Wine prefix's desktop process without a display (pids "
              f"{desktops_without_this_display()}) did not end within {PATIENCE} s")
        time.sleep(0.2)


def client_geometry(window):
    """(x, y, width, height) of the window's X client window on the screen."""
    out = run("xwininfo", "-id", str(window))
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"])


def client_png(window, path):
    """The client area as a PNG at `path`, cut from a picture of the screen."""
    x, y, width, height = client_geometry(window)
    screen = path + ".screen.png"
    run("import", "-silent", "-window", "root", screen)
    run("convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path)
    os.remove(screen)
    return path


def pixels(png):
    return desktop.read_ppm(subprocess.run(["convert", png, "ppm:-"], capture_output=True,
                                           check=True).stdout)


def difference(actual, expected):
    """None when every channel is within TOLERANCE, else what differs."""
    if len(actual) != len(expected) or len(actual[0]) != len(expected[0]):
        return (f"size {len(actual[0])}x{len(actual)}, reference "
                f"{len(expected[0])}x{len(expected)}")
    worst, count = 0, 0
    for row_a, row_e in zip(actual, expected):
        for a, e in zip(row_a, row_e):
            d = max(abs(a[0] - e[0]), abs(a[1] - e[1]), abs(a[2] - e[2]))
            if d > TOLERANCE:
                count += 1
            worst = max(worst, d)
    return None if count == 0 else f"{count} pixels differ by more than {TOLERANCE} (worst {worst})"


def keep(path, name):
    folder = os.environ.get("CORVENTA_DISPLAY_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(path, os.path.join(folder, name))


def corventa_processes():
    out = subprocess.run(["pgrep", "-f", r"corventa\.exe"], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def wait_window(program):
    """The visible window titled Corventa, while the program runs."""
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        if program.poll() is not None:
            raise Failure(f"corventa.exe ended with {program.returncode} before showing its "
                          f"window:\n{program.stdout.read()}")
        windows = desktop.visible_windows("^Corventa$")
        if windows:
            return windows[0]
        time.sleep(0.1)
    raise Failure(f"no visible window titled Corventa within {PATIENCE} s")


def case(work):
    reference = os.path.join(REFERENCES, f"no_runtime_{LANGUAGE}.png")
    launches = os.path.join(work, "launches.txt")
    recorder = os.path.join(work, "default-browser.sh")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{launches}"\n')
    os.chmod(recorder, 0o755)
    prepare_prefix(recorder)
    check(not corventa_processes(), "a corventa.exe is already running")
    wait_for_desktop_without_display_to_end()

    locale = LANGUAGES[LANGUAGE]
    program = subprocess.Popen([WINE, os.path.join(BIN, "corventa.exe")], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=wine_env({"LANG": locale, "LC_ALL": locale}))
    try:
        window = wait_window(program)
        title = run("xprop", "-id", str(window), "WM_NAME")
        check('"Corventa"' in title, f"window title: {title.strip()}")

        # The first frames may still be coming: the panel is there once the
        # picture matches (or, updating, once two pictures agree).
        actual = os.path.join(work, f"no_runtime_{LANGUAGE}.png")
        deadline, last, problem = time.time() + PATIENCE, None, "no picture"
        while time.time() < deadline:
            now = pixels(client_png(window, actual))
            if UPDATE:
                if now == last:
                    break
                last = now
            else:
                problem = difference(now, pixels(reference))
                if problem is None:
                    break
            time.sleep(0.5)
        keep(actual, f"wine_no_runtime_{LANGUAGE}.png")
        if UPDATE:
            shutil.copy(actual, reference)
            print(f"wrote {reference}")
        elif problem:
            kept = os.path.abspath(f"wine_no_runtime_{LANGUAGE}_actual.png")
            shutil.copy(actual, kept)
            raise Failure(f"the client area is not the reference {reference}: {problem} "
                          f"(actual kept as {kept})")

        # Install: the download page, through ShellExecuteExW, reaches the
        # default browser.
        shot = pixels(actual)
        fill = shot[INSTALL_AT[1]][INSTALL_AT[0]]
        check(max(abs(fill[i] - BUTTON_FILL[i]) for i in range(3)) <= TOLERANCE,
              f"no Install button at {INSTALL_AT}: the pixel there is {fill}")
        x, y, _, _ = client_geometry(window)
        run("xdotool", "mousemove", str(x + INSTALL_AT[0]), str(y + INSTALL_AT[1]), "click", "1")
        deadline = time.time() + PATIENCE
        while time.time() < deadline and not os.path.exists(launches):
            time.sleep(0.1)
        check(os.path.exists(launches), "Install did not reach the default browser")
        time.sleep(0.5)  # nothing else follows
        with open(launches) as f:
            opened = f.read().split()
        check(opened == [DOWNLOAD_URL], f"the default browser was asked for {opened}, "
                                        f"not [{DOWNLOAD_URL}]")

        # Closing the window (the window manager's close) ends the program.
        run("wmctrl", "-c", "Corventa")
        try:
            code = program.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            raise Failure("corventa.exe did not end after its window was closed")
        output = program.stdout.read()
        check(code == 0, f"corventa.exe ended with {code}:\n{output}")
        check(not corventa_processes(), "a corventa.exe process is left running")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    check(LANGUAGE in LANGUAGES, f"language must be one of {sorted(LANGUAGES)}, not {LANGUAGE!r}")
    check(os.path.exists(os.path.join(BIN, "corventa.exe")), f"no corventa.exe in {BIN}")
    desktop.need_tools()
    server, name = desktop.start_display(SCREEN)
    os.environ["DISPLAY"] = name
    os.environ.pop("WAYLAND_DISPLAY", None)
    wm = None
    work = tempfile.mkdtemp(prefix="corventa-wine-")
    try:
        wm = desktop.start_window_manager()
        case(work)
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print(f"wine display test {LANGUAGE}: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"wine display test {LANGUAGE}: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
