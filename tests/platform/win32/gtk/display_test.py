#!/usr/bin/env python3
"""The program on a real (virtual) display, driven by real input.

Run by CTest (one case per test, serially); each case starts a virtual
display (Xvfb) and a window manager (openbox) of its own, then the display probe (the whole program on the
GTK desktop with a trace on standard output) and acts on it with xdotool:
XTest clicks and keys, window-manager resizes and closes. Screenshots are
checked pixel by pixel.

With "wayland" the case runs under Weston instead, in a runtime folder of
its own: windows are found in Weston's scene graph and screenshots taken
with its screenshooter (both need its --debug). A case that needs no input
runs on Weston's headless backend (no screen, no seat). A case that clicks
or types runs on Weston's X11 backend, whose output is a window on an Xvfb
of the case's own: there Weston has a seat, and xdotool's XTest clicks and
keys on that window reach the program as Wayland pointer and keyboard
events (the program itself is a Wayland client only). WAYLAND_CANNOT says
why the remaining cases cannot run there.

    display_test.py <bin-folder> <case> [wayland]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
CASE = sys.argv[2] if len(sys.argv) > 2 else ""
WAYLAND = len(sys.argv) > 3 and sys.argv[3] == "wayland"
PROBE = os.path.join(BIN, "corventa-display-probe")
CORVENTA = os.path.join(BIN, "corventa")
# Whatever a step waits for, it gives up after this (seconds).
PATIENCE = 20


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, check_exit=True, **kw):
    result = subprocess.run(list(args), capture_output=True, text=True, **kw)
    if check_exit and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def owns_display(server, number):
    """The display answering is this server's, not another run's that took
    the same number at the same moment."""
    try:
        with open(f"/tmp/.X{number}-lock") as lock:
            return server.poll() is None and int(lock.read().strip()) == server.pid
    except (OSError, ValueError):
        return False


def start_display(size="1920x1080x24"):
    """An Xvfb of the case's own on a free display number: (process, ":N")."""
    import random
    first = random.randrange(300, 900)
    for number in list(range(first, 1000)) + list(range(300, first)):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        # -noreset: without it the server resets when its last client leaves
        # (the probe below), and a client connecting meanwhile is refused.
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", size, "-nolisten", "tcp",
                                   "-noreset"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + PATIENCE
        while server.poll() is None and time.time() < deadline:
            if subprocess.run(["xprop", "-display", f":{number}", "-root"],
                              capture_output=True).returncode == 0 and owns_display(server, number):
                return server, f":{number}"
            time.sleep(0.05)
        if server.poll() is None:
            server.kill()
            server.wait()
    raise Failure("could not start a virtual display")


def need_tools():
    for tool in ("xdotool", "openbox", "wmctrl", "import", "xwininfo", "xprop"):
        check(shutil.which(tool), f"{tool} is not installed (scripts/setup.sh installs it)")
    check(shutil.which("Xvfb"), "Xvfb is not installed (scripts/setup.sh installs it)")


def start_window_manager():
    log = tempfile.TemporaryFile()
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log)
    deadline = time.time() + PATIENCE
    # openbox marks the root window once it manages the screen.
    while time.time() < deadline and wm.poll() is None:
        out = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_exit=False)
        if "window id" in out:
            return wm
        time.sleep(0.05)
    log.seek(0)
    raise Failure("the window manager did not start: " + log.read().decode(errors="replace"))


class Weston:
    """A Weston of the case's own: its runtime folder, its socket. With a
    seat, its output is a window filling an Xvfb of its own (`input_display`),
    where xdotool's input becomes the seat's; without, it is headless."""

    def __init__(self, seat=False):
        check(shutil.which("weston") and shutil.which("weston-screenshooter") and
              shutil.which("weston-debug"),
              "weston is not installed (scripts/setup.sh installs it)")
        check(shutil.which("convert"), "convert is not installed (scripts/setup.sh installs it)")
        self.runtime = tempfile.mkdtemp(prefix="corventa-wayland-")
        os.chmod(self.runtime, 0o700)
        self.socket = f"corventa-display-{os.getpid()}"
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.xserver = self.input_display = None
        backend = "headless-backend.so"
        if seat:
            need_tools()
            # Taller than Weston's output, so that the pointer can leave its
            # window (see move_pointer).
            self.xserver, self.input_display = start_display("1920x1200x24")
            env["DISPLAY"] = self.input_display
            backend = "x11-backend.so"
        # No animations: a window fading or zooming in shows pixels that are
        # neither the program's nor the desktop's. No idle time: an output
        # that went to sleep is not repainted, and a screenshot waits for a
        # repaint.
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[core]\nidle-time=0\n[shell]\nanimation=none\nclose-animation=none\n"
                    "startup-animation=none\nfocus-animation=none\n")
        # --debug: the screenshooter and the scene graph.
        self.proc = subprocess.Popen(
            ["weston", f"--backend={backend}", "--use-pixman", f"--config={config}",
             "--debug", "--width=1920", "--height=1080", f"--socket={self.socket}"],
            stdout=self.log, stderr=self.log, env=env)
        deadline = time.time() + PATIENCE
        while time.time() < deadline and self.proc.poll() is None:
            if os.path.exists(os.path.join(self.runtime, self.socket)) and \
                    "Layer" in self.scene_graph(check_exit=False):
                return
            time.sleep(0.05)
        raise Failure("weston did not start: " + self.describe())

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket}

    def describe(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def scene_graph(self, check_exit=True):
        result = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True,
                                env=dict(os.environ, **self.env()), timeout=PATIENCE)
        if check_exit and result.returncode != 0:
            raise Failure("weston-debug failed: " + result.stderr + self.describe())
        return result.stdout

    def windows(self, title):
        """Top-level windows shown with a title matching `title`: each a dict
        with its surface's rectangle and its opaque part (GTK's frame without
        its shadows), x0, y0, x1, y1 each."""
        found = []
        regex = re.compile(r"View \d+ \(role xdg_toplevel, .*top-level window '(.*)' of [^,]*, "
                           r"0x[0-9a-f]+\):\n\s+position: \((-?\d+), (-?\d+)\) -> \((-?\d+), "
                           r"(-?\d+)\)\n\s+\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\]")
        for match in regex.finditer(self.scene_graph()):
            if re.search(title, match.group(1)):
                values = [int(v) for v in match.groups()[1:]]
                found.append({"title": match.group(1), "surface": values[:4],
                              "opaque": values[4:]})
        return found

    def screenshot_png(self):
        """A PNG of the whole output, as a file in a folder of the caller's."""
        folder = tempfile.mkdtemp(prefix="corventa-shot-")
        result = subprocess.run(["weston-screenshooter"], capture_output=True, text=True,
                                cwd=folder, env=dict(os.environ, **self.env()), timeout=PATIENCE)
        shots = [f for f in os.listdir(folder) if f.endswith(".png")]
        check(result.returncode == 0 and len(shots) == 1,
              f"weston-screenshooter failed: {result.stderr}")
        return os.path.join(folder, shots[0])

    def screenshot(self):
        """The whole output as rows of (r, g, b)."""
        png = self.screenshot_png()
        try:
            return read_ppm(subprocess.run(["convert", png, "ppm:-"], capture_output=True,
                                           check=True).stdout)
        finally:
            shutil.rmtree(os.path.dirname(png), ignore_errors=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        if self.xserver:
            self.xserver.terminate()
            self.xserver.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


# Set by main() for a case under Weston.
WESTON = None


def read_ppm(data):
    """Rows of (r, g, b), 0-255. P6 <w> <h> <max>\\n, then the samples: one
    byte each up to a maximum of 255, else two, most significant first (what
    ImageMagick writes for the X server's pixels)."""
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height, top = (int(fields.group(i)) for i in (1, 2, 3))
    body = data[fields.end():]
    if top > 255:
        body = bytes(round(((body[i] << 8) | body[i + 1]) * 255 / top)
                     for i in range(0, len(body), 2))
    return [[tuple(body[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)]
            for r in range(height)]


class Program:
    """The probe (or corventa) running, with its output lines collected."""

    def __init__(self, binary=None, env_extra=None):
        self.home = tempfile.mkdtemp(prefix="corventa-display-")
        env = dict(os.environ)
        env.update({"HOME": self.home, "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "LANG": "C.UTF-8", "LANGUAGE": "en_US", "LC_ALL": "", "NO_AT_BRIDGE": "1",
                    "GSETTINGS_BACKEND": "memory"})
        env.pop("GTK_THEME", None)
        # The desktop's theme, chosen the way a person's desktop does (the
        # program starts with a theme of its own, then loads this one).
        settings = os.path.join(self.home, "config", "gtk-3.0")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "settings.ini"), "w") as ini:
            ini.write("[Settings]\ngtk-theme-name=Adwaita\n")
        env.update(env_extra or {})
        # None in env_extra: not in the program's environment at all.
        env = {k: v for k, v in env.items() if v is not None}
        self.started = time.time()
        self.proc = subprocess.Popen([binary or PROBE], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                     cwd=self.home, text=True, bufsize=1)
        self.lines = []
        self.errors = []
        self.lock = threading.Lock()
        self.readers = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self.errors), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, into):
        for line in stream:
            with self.lock:
                into.append((time.time(), line.rstrip("\n")))

    def output(self):
        with self.lock:
            return [line for _, line in self.lines]

    def wait_line(self, pattern, after=0, timeout=PATIENCE):
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.output()
            for i in range(after, len(lines)):
                if regex.search(lines[i]):
                    return i, lines[i]
            check(self.proc.poll() is None or len(self.output()) > len(lines),
                  f"the program ended (exit {self.proc.returncode}) before /{pattern}/:\n" +
                  self.describe())
            time.sleep(0.02)
        raise Failure(f"no line /{pattern}/ within {timeout}s:\n" + self.describe())

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def wait_exit(self, timeout=PATIENCE):
        """The exit code, once everything the program wrote has been read."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the program did not end:\n" + self.describe())
        # Its pipes close with it (and with whatever it started); the readers
        # then end, having taken every line.
        for reader in self.readers:
            reader.join(timeout=PATIENCE)
        return code

    def describe(self):
        with self.lock:
            out = "\n".join("  " + l for _, l in self.lines[-40:])
            err = "\n".join("  " + l for _, l in self.errors[-20:])
        return f" stdout:\n{out}\n stderr:\n{err}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def visible_windows(name):
    if WESTON:
        return WESTON.windows(name)
    out = run("xdotool", "search", "--onlyvisible", "--name", name, check_exit=False)
    return [int(w) for w in out.split()]


def wait_window(name="^Corventa$", timeout=PATIENCE, count=1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        windows = visible_windows(name)
        if len(windows) >= count:
            return windows
        time.sleep(0.02)
    raise Failure(f"no visible window named {name}")


# The program's own colours at the left edge of its client area: the
# toolbar band's and the page's background (the simulated browser draws
# nothing).
PROGRAM_EDGE_COLOURS = {(255, 255, 255), (0xF4, 0xF8, 0xFA)}


def wayland_client_area(window, pixels):
    """Under Weston: the client area is the opaque part of the window below
    GTK's title bar. Up from the bottom, the left column shows the program's
    colours until the title bar's. A window GTK draws all of (a dialog) is
    its opaque part."""
    x0, y0, x1, y1 = window["opaque"]
    top = y1
    while top > y0 and pixels[top - 1][x0] in PROGRAM_EDGE_COLOURS:
        top -= 1
    if top == y1:
        top = y0
    return x0, top, x1 - x0, y1 - top


def current(window):
    """Under Weston: the window as the scene graph shows it now. A window is
    known by its title and place, and GTK moves its contents within the
    surface while it settles (its shadows come with a later frame): the
    window of that title nearest to where it was."""
    if not WESTON:
        return window
    same = WESTON.windows("^" + re.escape(window["title"]) + "$")
    check(same, f"the window {window['title']!r} is gone")
    return min(same, key=lambda w: abs(w["opaque"][0] - window["opaque"][0]) +
               abs(w["opaque"][1] - window["opaque"][1]))


def geometry(window):
    """The window's client area on the screen: x, y, width, height."""
    if WESTON:
        return wayland_client_area(current(window), WESTON.screenshot())
    out = run("xwininfo", "-id", str(window))
    values = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("w", "Width"), ("h", "Height")):
        values[key] = int(re.search(label + r":\s+(-?\d+)", out).group(1))
    return values["x"], values["y"], values["w"], values["h"]


def screenshot(x, y, w, h):
    """Pixels of a screen rectangle as rows of (r, g, b)."""
    if WESTON:
        return [row[x:x + w] for row in WESTON.screenshot()[y:y + h]]
    return read_ppm(subprocess.run(["import", "-silent", "-window", "root", "-crop",
                                    f"{w}x{h}+{x}+{y}", "ppm:-"], capture_output=True,
                                   check=True).stdout)


def save_screenshot(name):
    """Keeps the screen in CORVENTA_DISPLAY_SHOTS, the Wayland ones named
    wayland_<name> beside the X11 ones."""
    folder = os.environ.get("CORVENTA_DISPLAY_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        if WESTON:
            png = WESTON.screenshot_png()
            shutil.move(png, os.path.join(folder, "wayland_" + name))
            shutil.rmtree(os.path.dirname(png), ignore_errors=True)
        else:
            subprocess.run(["import", "-silent", "-window", "root", os.path.join(folder, name)])


def own_warnings(program):
    """Lines on standard error where GLib, GDK or GTK warn about the program."""
    return [l for _, l in program.errors
            if re.search(r"(CRITICAL|WARNING) \*\*|-WARNING|-CRITICAL", l)]


def nodes(program):
    """The toolkit view's controls: name -> (kind, left, top, width, height)."""
    found = {}
    for line in program.output():
        if line.startswith("node "):
            kind, name, left, top, width, height = line[5:].split("|")
            found[name] = (kind, float(left), float(top), float(width), float(height))
    return found


def xdo(*args):
    """xdotool on the X server that takes the case's input: the case's own,
    or under Weston the one its output window is on."""
    env = dict(os.environ, DISPLAY=WESTON.input_display) if WESTON else None
    if WESTON:
        check(WESTON.input_display, "a case with input runs on Weston with a seat")
    return run("xdotool", *args, env=env)


def weston_pointer_at(x, y):
    """Whether Weston shows the pointer's image over (x, y)."""
    for m in re.finditer(r"role wl_pointer-cursor, [^\n]*\n\s+position: \((-?\d+), (-?\d+)\) -> "
                         r"\((-?\d+), (-?\d+)\)", WESTON.scene_graph()):
        x0, y0, x1, y1 = (int(v) for v in m.groups())
        if x0 <= x < x1 and y0 <= y < y1:
            return True
    return False


def move_pointer(x, y):
    """Moves the pointer to (x, y); under Weston, until Weston has it there.
    Now and then Weston's X11 backend stops following the pointer on its
    window (it shows it at the output's corner, 0,0, whatever the motion);
    it follows again once the pointer left the window and came back, so the
    pointer goes below the window (the X screen is taller) and back."""
    x, y = int(x), int(y)
    xdo("mousemove", str(x), str(y))
    if not WESTON:
        return
    deadline = time.time() + PATIENCE
    while True:
        settle = time.time() + 0.3
        while time.time() < settle:
            if weston_pointer_at(x, y):
                return
            time.sleep(0.02)
        check(time.time() < deadline, f"Weston never showed the pointer at {x},{y}: " +
              str(re.findall(r"role wl_pointer-cursor, [^\n]*\n[^\n]*", WESTON.scene_graph())))
        print(f"display test: Weston did not follow the pointer to {x},{y}; it leaves "
              "Weston's window and comes back", file=sys.stderr)
        xdo("mousemove", str(x), "1150")
        time.sleep(0.05)
        xdo("mousemove", str(x), str(y))


def click_at(x, y):
    move_pointer(x, y)
    time.sleep(0.05)
    xdo("click", "1")


def click_node(program, window, name):
    found = nodes(program)
    check(name in found, f"no control {name!r} on the screen: {sorted(found)}")
    _, left, top, width, height = found[name]
    x, y, _, _ = geometry(window)
    click_at(x + left + width / 2, y + top + height / 2)


def title_bar(window, pixels=None):
    """Under Weston: GTK's title bar above the client area, x, y, w, h."""
    pixels = pixels or WESTON.screenshot()
    window = current(window)
    x0, y0, x1, _ = window["opaque"]
    _, top, _, _ = wayland_client_area(window, pixels)
    return x0, y0, x1 - x0, top - y0


def close_button(window, pixels):
    """Under Weston: the centre of the close button at the title bar's right
    end (the dark cross's pixels), and the darkest of them: GTK draws the
    cross lighter while the window is not the focused one."""
    x, y, w, h = title_bar(window, pixels)
    cross = [(c, r, sum(pixels[r][c])) for r in range(y, y + h)
             for c in range(x + w - h, x + w) if sum(pixels[r][c]) < 3 * 160]
    check(cross, f"no close button in the title bar at {x},{y} {w}x{h}")
    return (sum(c for c, _, _ in cross) / len(cross), sum(r for _, r, _ in cross) / len(cross),
            min(v for _, _, v in cross))


def wayland_focused(window):
    return close_button(window, WESTON.screenshot())[2] < 3 * 80


def started_program():
    program = Program()
    program.wait_line(r"^frame ")
    window = wait_window()[0]
    program.wait_line(r"^node ")
    if WESTON and WESTON.input_display:
        # Input reaches a window once Weston has activated it, as a person
        # sees from its title bar.
        focus(window)
    return program, window


# --- Cases -----------------------------------------------------------------------


def case_no_display():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([CORVENTA], capture_output=True, text=True, env=env, timeout=PATIENCE)
    check(result.returncode == 1, f"exit {result.returncode}, expected 1")
    check(result.stderr.count("\n") == 1 and "display" in result.stderr,
          f"expected one line about the display, got {result.stderr!r}")
    check(result.stdout == "", f"nothing on standard output expected, got {result.stdout!r}")


def case_missing_data_folder():
    # On a display, a program copied away from its data folder still ends
    # with exit 1 and one line, which names what is missing; no window shows.
    bare = tempfile.mkdtemp(prefix="corventa-bare-")
    try:
        program = os.path.join(bare, "corventa")
        shutil.copy2(CORVENTA, program)
        # Watched while it runs: once it has ended, no window could show.
        proc = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, cwd=BIN)
        shown = False
        deadline = time.time() + PATIENCE
        while proc.poll() is None and time.time() < deadline:
            shown = shown or bool(visible_windows("^Corventa$"))
        if proc.poll() is None:
            proc.kill()
        stdout, stderr = proc.communicate()
        check(proc.returncode == 1, f"exit {proc.returncode}, expected 1")
        check(stderr.count("\n") == 1 and "not found" in stderr
              and os.path.join(bare, "data") in stderr,
              f"expected one line naming the missing data file, got {stderr!r}")
        check(not shown, "a window was shown")
    finally:
        shutil.rmtree(bare, ignore_errors=True)


def case_first_frame_toolbar():
    program = Program()
    try:
        # The window must not be on the screen before the toolkit's first frame.
        deadline = time.time() + PATIENCE
        while not visible_windows("^Corventa$"):
            check(time.time() < deadline, "the window never appeared:\n" + program.describe())
            time.sleep(0.005)
        shown_after = len(program.output())
        frames = [l for l in program.output() if l.startswith("frame ")]
        check(frames, "the window was visible before the first frame:\n" + program.describe())
        window = wait_window()[0]
        x, y, w, h = geometry(window)
        check((w, h) == (1424, 861), f"client area {w}x{h}, expected 1424x861 at 96 DPI")
        # The toolbar band: 64 logical pixels of controls on the bar's colour.
        time.sleep(0.5)
        save_screenshot("first_frame.png")
        band = screenshot(x, y, w, 64)
        colours = {}
        for row in band:
            for pixel in row:
                colours[pixel] = colours.get(pixel, 0) + 1
        background, most = max(colours.items(), key=lambda kv: kv[1])
        others = w * 64 - most
        dark = sum(n for p, n in colours.items() if sum(p) < 3 * 100)
        check(len(colours) >= 8 and others >= w * 64 // 200 and dark > 0,
              f"the toolbar band shows {len(colours)} colours, {others} pixels off the "
              f"background {background}, {dark} dark ones: no toolbar drawn")
        check(shown_after >= 1, "no output before the window appeared")
        if WESTON:
            # GTK draws the title bar on Wayland: the desktop's theme is
            # there from the first frame.
            check(" theme desktop" in frames[0], f"first frame: {frames[0]!r}")
        else:
            # The first frame came with the small startup theme; the desktop's
            # follows when the program is first idle, with no dialog to ask for it.
            check(" theme startup" in frames[0], f"first frame: {frames[0]!r}")
            program.wait_line(r"^desktop theme loaded$")
            time.sleep(0.3)
            check(geometry(window)[2:] == (w, h),
                  f"the desktop's theme changed the client area to {geometry(window)[2:]}")
        check(not own_warnings(program), "warnings:\n" + program.describe())
    finally:
        program.stop()


def case_click_reload():
    program, window = started_program()
    try:
        mark = len(program.output())
        click_node(program, window, "Reload")
        program.wait_line(r"^bridge ui->host reload$", after=mark)
    finally:
        program.stop()


def case_alt_left():
    program, window = started_program()
    try:
        focus(window)
        mark = len(program.output())
        xdo("key", "--clearmodifiers", "alt+Left")
        program.wait_line(r"^key WM_SYSKEYDOWN vk=37 alt=1$", after=mark)
        program.wait_line(r"^browser accelerator handled vk=37$", after=mark)
        mark = len(program.output())
        xdo("key", "--clearmodifiers", "alt+Right")
        program.wait_line(r"^key WM_SYSKEYDOWN vk=39 alt=1$", after=mark)
        # Without Alt the arrow is an ordinary key.
        mark = len(program.output())
        xdo("key", "--clearmodifiers", "Left")
        program.wait_line(r"^key WM_KEYDOWN vk=37 alt=0$", after=mark)
    finally:
        program.stop()


def resize(window, width, height):
    """Resizes the client area to width x height as a person does: the window
    manager's resize on X11, a drag of the frame's bottom-right corner (just
    outside the opaque part, where GTK puts its resize handles) under Weston,
    which then resizes the window by as much as the pointer moved."""
    if not WESTON:
        run("xdotool", "windowsize", str(window), str(width), str(height))
        return
    x, y, w, h = geometry(window)
    _, _, x1, y1 = current(window)["opaque"]
    # GTK picks the edge to resize from where the pointer moved last.
    move_pointer(x1 + 2, y1 + 2)
    xdo("mousedown", "1")
    for step in (0.5, 1.0):
        xdo("mousemove", str(int(x1 + 2 + (width - w) * step)),
            str(int(y1 + 2 + (height - h) * step)))
        time.sleep(0.1)
    xdo("mouseup", "1")


def case_wm_resize():
    program, window = started_program()
    # Under Weston a window is known by its place on the screen, which a
    # resize changes: look it up again.
    shown = (lambda: wait_window()[0]) if WESTON else (lambda: window)
    try:
        mark = len(program.output())
        resize(window, 1000, 700)
        program.wait_line(r"^frame 1000x700 ", after=mark)
        # Smaller than the window allows: held to its minimum size (the
        # program's 900 x 640 window, less its frame), never 1x1.
        mark = len(program.output())
        resize(shown(), 1, 1)
        _, line = program.wait_line(r"^frame ", after=mark)
        size = re.match(r"frame (\d+)x(\d+)", line)
        fw, fh = int(size.group(1)), int(size.group(2))
        check(fw >= 800 and fh >= 550, f"a 1x1 resize laid the view out at {fw}x{fh}")
        deadline = time.time() + PATIENCE
        while geometry(shown())[2:] != (fw, fh) and time.time() < deadline:
            time.sleep(0.05)
        _, _, w, h = geometry(shown())
        check((w, h) == (fw, fh), f"the window shows {w}x{h}, the view was laid out at {fw}x{fh}")
    finally:
        program.stop()


def case_close_button():
    program, window = started_program()
    try:
        # The window manager's close request, as its title bar button sends.
        close_window(window)
        code = program.wait_exit()
        check(code == 0, f"exit {code} after the close button")
        program.wait_line(r"^view destroyed; web view host already shut down$")
        program.wait_line(r"^exit 0$")
    finally:
        program.stop()


def case_sigint():
    program, window = started_program()
    try:
        program.proc.send_signal(signal.SIGINT)
        code = program.wait_exit()
        check(code == 0, f"exit {code} after SIGINT")
        program.wait_line(r"^view destroyed; web view host already shut down$")
        check(not own_warnings(program), "warnings:\n" + program.describe())
    finally:
        program.stop()


def case_repair_cache_dialog():
    program, window = started_program()
    try:
        mark = len(program.output())
        click_node(program, window, "Repair cache")
        program.wait_line(r"^bridge ui->host repairCache$", after=mark)
        dialog = wait_window("^Corventa$", count=2)
        save_screenshot("repair_cache_dialog.png")
        # GTK draws the box in the desktop's theme (light grey behind the
        # text), not the startup theme's white.
        box = min(dialog, key=lambda w: geometry(w)[2] * geometry(w)[3])
        x, y, w, h = geometry(box)
        colours = {}
        for row in screenshot(x, y, w, h):
            for pixel in row:
                colours[pixel] = colours.get(pixel, 0) + 1
        background = max(colours.items(), key=lambda kv: kv[1])[0]
        check(sum(background) > 3 * 200 and background != (255, 255, 255),
              f"the message box is drawn on {background}, not in the desktop's theme")
        # The box is modal: its owner does not close meanwhile. Enter answers
        # with the default button, Yes.
        focus(box)
        xdo("key", "Return")
        program.wait_line(r"^bridge host->ui ", after=mark)
        deadline = time.time() + PATIENCE
        while len(visible_windows("^Corventa$")) > 1:
            check(time.time() < deadline, "the dialog stayed")
            time.sleep(0.05)
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r'^message box "Refresh the Corventa cache.*" answered 6$')
        # Yes: the host clears the browser's cache.
        program.wait_line(r"^browsing data cleared: kinds \d+$")
    finally:
        program.stop()


def case_save_dialog():
    program, window = started_program()
    try:
        os.makedirs(os.path.join(program.home, "Documents"), exist_ok=True)
        program.wait_line(r'"phase"|^bridge host->ui ', timeout=PATIENCE)
        time.sleep(1.0)
        program.send("download https://app.corventa.com/files/plan.pdf "
                     "C:\\Users\\ana\\Downloads\\plan.pdf")
        program.wait_line(r"^download started$")
        chooser = wait_window("^Save", count=1)
        save_screenshot("save_dialog.png")
        focus(chooser[0])
        xdo("key", "Return")
        deadline = time.time() + PATIENCE
        saved = None
        while time.time() < deadline and not saved:
            for root, _, files in os.walk(program.home):
                if "plan.pdf" in files:
                    saved = os.path.join(root, "plan.pdf")
            time.sleep(0.05)
        check(saved, "no file written:\n" + program.describe())
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r"^save dialog .* outcome 1 path .*plan\.pdf$")
    finally:
        program.stop()


def still_shown(window):
    if not WESTON:
        return window in visible_windows(".")
    # Under Weston: a window of that title where it was.
    return any(abs(w["opaque"][0] - window["opaque"][0]) + abs(w["opaque"][1] - window["opaque"][1])
               < 60 for w in WESTON.windows("^" + re.escape(window["title"]) + "$"))


def wait_gone(window, what, program):
    deadline = time.time() + PATIENCE
    while still_shown(window):
        check(time.time() < deadline, f"{what} stayed open:\n" + program.describe())
        time.sleep(0.05)


def focus(window):
    """Activates `window` and waits until it has the keyboard focus.

    The window manager names the active window before the client has moved
    the X input focus (GTK takes it itself on WM_TAKE_FOCUS), and keys go
    where the input focus is: both must be on `window`. Under Weston a click
    on the title bar activates it, and GTK shows it has the focus by drawing
    its title bar's buttons dark."""
    deadline = time.time() + PATIENCE
    if WESTON:
        x, y, w, h = title_bar(window)
        if h == 0:
            # A window GTK draws without a title bar (a message box, a file
            # chooser with its header bar) shows nothing we can read of its
            # focus: a click at the middle of its top activates it (the
            # title of a message box, the header bar above a chooser's name).
            x0, y0, x1, _ = current(window)["opaque"]
            click_at((x0 + x1) // 2, y0 + 4)
            return
        while not wayland_focused(window):
            check(time.time() < deadline, f"window {window['title']!r} never took the focus")
            click_at(x + w // 3, y + h // 2)
            time.sleep(0.1)
        return
    while (run("xdotool", "getactivewindow", check_exit=False).strip() != str(window) or
           run("xdotool", "getwindowfocus", check_exit=False).strip() != str(window)):
        check(time.time() < deadline, f"window {window} never took the focus")
        run("xdotool", "windowactivate", "--sync", str(window), check_exit=False)
        time.sleep(0.05)


def close_window(window):
    """The close request a person sends with the title bar's close button."""
    if WESTON:
        check(title_bar(window)[3] > 0, f"{window['title']!r} has no title bar to close it from")
        x, y, _ = close_button(window, WESTON.screenshot())
        click_at(x, y)
    else:
        run("wmctrl", "-i", "-c", hex(window))


def close_dialog(window, how):
    if how == "escape":
        focus(window)
        xdo("key", "Escape")
    else:
        close_window(window)


def case_dialogs_closed():
    # Every dialog the program shows answers when Escape or the window
    # manager closes it: the repair prompt with No, the Save dialog with
    # Cancel. Afterwards the main window takes clicks again and closes
    # normally.
    program, window = started_program()
    # Under Weston the only window manager is GTK's own title bar, and GTK
    # draws the message box and the file chooser without a close button.
    ways = ("escape",) if WESTON else ("escape", "wm")
    try:
        program.wait_line(r"^bridge host->ui ")
        for how in ways:
            mark = len(program.output())
            click_node(program, window, "Repair cache")
            program.wait_line(r"^bridge ui->host repairCache$", after=mark)
            box = [w for w in wait_window("^Corventa$", count=2) if w != window][0]
            close_dialog(box, how)
            wait_gone(box, f"the repair prompt closed by {how}", program)
        for how in ways:
            mark = len(program.output())
            program.send("download https://app.corventa.com/files/plan.pdf "
                         "C:\\Users\\ana\\Downloads\\plan.pdf")
            program.wait_line(r"^download started$", after=mark)
            chooser = wait_window("^Save")[0]
            close_dialog(chooser, how)
            wait_gone(chooser, f"the Save dialog closed by {how}", program)
        mark = len(program.output())
        click_node(program, window, "Reload")
        program.wait_line(r"^bridge ui->host reload$", after=mark)
        close_window(window)
        check(program.wait_exit() == 0, "exit code after the close button")
        answers = [l for l in program.output() if l.startswith("message box ")]
        check(answers == ['message box "Refresh the Corventa cache? Browser sign-in data will be '
                          'preserved." answered 7'] * len(ways),
              f"the prompts answered {answers}")
        outcomes = [l for l in program.output() if l.startswith("save dialog ")]
        check(len(outcomes) == len(ways) and all(" outcome 2 " in l for l in outcomes),
              f"the Save dialogs ended {outcomes}, expected cancelled")
    finally:
        program.stop()



def lock_folder(folder, locked):
    """A folder where the program may not create files (root ignores
    permissions, not the immutable attribute)."""
    if os.geteuid() == 0:
        run("chattr", ("+i" if locked else "-i"), folder)
    else:
        os.chmod(folder, 0o555 if locked else 0o755)


def case_save_refused():
    # A read-only file, or a folder the program may not write in: the Save
    # dialog says why in a message of its own and stays open for another
    # choice; nothing is written.
    program, window = started_program()
    # The chooser opens in the home folder (no Documents folder there).
    locked = os.path.join(program.home, "locked")
    os.makedirs(locked)
    target = os.path.join(program.home, "plan.pdf")
    with open(target, "w") as f:
        f.write("kept")
    os.chmod(target, 0o444)
    lock_folder(locked, True)
    try:
        program.wait_line(r"^bridge host->ui ")
        program.send("download https://app.corventa.com/files/plan.pdf "
                     "C:\\Users\\ana\\Downloads\\plan.pdf")
        chooser = wait_window("^Save")[0]
        for choice, shot in ((None, "save_refused_read_only.png"),
                             (os.path.join(locked, "plan.pdf"), "save_refused_folder.png")):
            focus(chooser)
            if choice:
                xdo("key", "ctrl+a")
                xdo("type", "--delay", "5", choice)
            xdo("key", "Return")
            found = [w for w in wait_window("^Save", count=2) if w != chooser]
            check(chooser in visible_windows("^Save") and found,
                  f"no message over the chooser for {choice or target}:\n" + program.describe())
            message = found[0]
            x, y, w, h = geometry(message)
            check(w < geometry(chooser)[2], "the message is as wide as the chooser")
            save_screenshot(shot)
            close_dialog(message, "escape")
            wait_gone(message, "the refusal message", program)
            check(chooser in visible_windows("^Save"), "the chooser closed with the message")
        close_dialog(chooser, "escape")
        wait_gone(chooser, "the Save dialog", program)
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r"^save dialog .* outcome 2 path $")
        check(open(target).read() == "kept" and not os.listdir(locked), "a file was written")
    finally:
        lock_folder(locked, False)
        program.stop()



def case_tooltip_over_browser():
    # The pointer resting on a toolbar button shows its tooltip below the
    # button, over the browser's window: all of it, not only the few pixels
    # left of it inside the toolbar band.
    program, window = started_program()
    try:
        program.send("cover")
        program.wait_line(r"^covered$")
        _, left, top, width, height = nodes(program)["Reload"]
        x, y, _, _ = geometry(window)
        move_pointer(x + left + width / 2, y + top + height / 2)
        xdo("mousemove_relative", "--", "1", "1")
        box = None
        deadline = time.time() + PATIENCE
        while not box:
            check(time.time() < deadline, "no tooltip came:\n" + program.describe())
            mark = len(program.output())
            program.send("nodes")
            _, line = program.wait_line(r"^node iconButton\|Open in browser\|", after=mark)
            shown = [l for l in program.output()[mark:] if l.startswith("node tooltip|")]
            if shown:
                box = [float(v) for v in shown[-1].split("|")[2:]]
            time.sleep(0.05)
        check(shown[-1].startswith("node tooltip|Reload|"), shown[-1])
        bx, by, bw, bh = (int(round(v)) for v in box)
        check(by + bh > 64, f"the tooltip {box} does not reach below the band")
        # Its dark box, where the browser's window is: inside a margin that
        # keeps off the rounded corners, mostly dark (the text is light).
        deadline = time.time() + PATIENCE
        while True:
            rows = screenshot(x + bx + 4, y + 64, bw - 8, by + bh - 64 - 2)
            pixels = [p for row in rows for p in row]
            dark = sum(1 for p in pixels if max(p) < 140)
            if dark >= len(pixels) * 0.6:
                break
            if time.time() >= deadline:
                save_screenshot("tooltip_over_browser.png")
            check(time.time() < deadline,
                  f"below the band the tooltip shows {dark} dark pixels of {len(pixels)}")
            time.sleep(0.05)
        save_screenshot("tooltip_over_browser.png")
    finally:
        program.stop()


def case_failed_download():
    """A download whose disk fills up: the person is told in a box over the
    window, and no half-written file is left."""
    program, window = started_program()
    try:
        documents = os.path.join(program.home, "Documents")
        os.makedirs(documents, exist_ok=True)
        program.wait_line(r'"phase"|^bridge host->ui ', timeout=PATIENCE)
        time.sleep(1.0)
        program.send("disk full")
        program.wait_line(r"^disk full$")
        program.send("download https://app.corventa.com/files/plan.pdf "
                     "C:\\Users\\ana\\Downloads\\plan.pdf")
        wait_window("^Save", count=1)
        time.sleep(0.5)
        xdo("key", "Return")
        wait_window("^Corventa$", count=2)
        save_screenshot("download_failed_box.png")
        left = [os.path.join(root, "plan.pdf") for root, _, files in os.walk(program.home)
                if "plan.pdf" in files]
        check(not left, f"a partial file was left: {left}")
        logged = [l for _, l in program.errors if "plan.pdf" in l]
        check(len(logged) == 1, f"expected one line about plan.pdf, got {logged}")
        time.sleep(0.3)
        xdo("key", "Return")
        deadline = time.time() + PATIENCE
        while len(visible_windows("^Corventa$")) > 1:
            check(time.time() < deadline, "the box stayed")
            time.sleep(0.05)
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r'^message box "Corventa could not save "plan\.pdf": '
                          r'the disk is full\." answered 1$')
    finally:
        program.stop()


def case_display_lost():
    # A display of its own, which the case then takes away.
    if WESTON:
        compositor = Weston()
        server = compositor.proc
        program = Program(env_extra=compositor.env())
    else:
        server, name = start_display("1280x800x24")
        program = Program(env_extra={"DISPLAY": name})
    try:
        program.wait_line(r"^frame ")
        time.sleep(0.5)
        server.kill()
        server.wait()
        code = program.wait_exit(timeout=10)
        check(code == 1, f"exit {code} after the display went away")
        errors = [l for _, l in program.errors]
        check(len(errors) == 1 and "the connection to the display was lost" in errors[0],
              f"expected the program's one line about the display, got {errors}")
    finally:
        program.stop()
        if server.poll() is None:
            server.kill()
        if WESTON:
            compositor.stop()


def case_open_in_browser():
    # The desktop's default browser for https: a handler of the test's own,
    # registered the way desktops register them (a .desktop file and
    # mimeapps.list), that writes down what it was asked to open.
    program = None
    home = tempfile.mkdtemp(prefix="corventa-browser-")
    try:
        opened = os.path.join(home, "opened.txt")
        script = os.path.join(home, "browser.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> {opened}\n')
        os.chmod(script, 0o755)
        apps = os.path.join(home, "data", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/https;\n")
        os.makedirs(os.path.join(home, "config"))
        with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n")
        program = Program(env_extra={"XDG_DATA_HOME": os.path.join(home, "data"),
                                     "XDG_CONFIG_HOME": os.path.join(home, "config")})
        program.wait_line(r"^frame ")
        window = wait_window()[0]
        program.wait_line(r"^node ")
        mark = len(program.output())
        click_node(program, window, "Open in browser")
        program.wait_line(r"^bridge ui->host ", after=mark)
        deadline = time.time() + PATIENCE
        while not (os.path.exists(opened) and open(opened).read().strip()):
            check(time.time() < deadline, "the default browser was not started:\n" +
                  program.describe())
            time.sleep(0.05)
        url = open(opened).read().strip()
        check(url.startswith("https://app.corventa.com/"), f"the browser was asked for {url!r}")
    finally:
        if program:
            program.stop()
        shutil.rmtree(home, ignore_errors=True)


def window_icon(window):
    """The window's _NET_WM_ICON as a list of (width, height, ARGB pixels)."""
    import ctypes
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
    check(display, "cannot open the display to read the icon")
    try:
        atom = x.XInternAtom(display, b"_NET_WM_ICON", 0)
        kind, size_format = ctypes.c_ulong(), ctypes.c_int()
        count, left, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        x.XGetWindowProperty(display, window, atom, 0, 1 << 24, 0, 0, ctypes.byref(kind),
                             ctypes.byref(size_format), ctypes.byref(count), ctypes.byref(left),
                             ctypes.byref(data))
        # Format-32 properties come back as C longs.
        values = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]) \
            if data.value else []
        if data.value:
            x.XFree(data)
    finally:
        x.XCloseDisplay(display)
    icons = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return icons


def ico_sizes(path):
    """The image sizes an .ico file holds (0 in its directory means 256)."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack("<H", data[4:6])[0]
    return sorted((data[6 + 16 * i] or 256, data[7 + 16 * i] or 256) for i in range(count))


def case_window_icon():
    # The window shows icon 101 of the program's resources: every image of the
    # icon file its resource script names, at its own size (a teal rounded
    # square with a white ring, on transparent corners).
    program, window = started_program()
    try:
        icons = window_icon(window)
        resources = os.path.join(os.path.dirname(BIN), "resources")
        expected = ico_sizes(os.path.join(resources, "corventa.ico"))
        sizes = sorted((width, height) for width, height, _ in icons)
        check(sizes == expected, f"the window's icons are {sizes}, expected {expected}")
        for width, height, pixels in icons:
            def argb(px, py):
                value = pixels[py * width + px]
                return ((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                        value & 0xFF)

            check(argb(0, 0)[0] == 0, f"{width}x{height}: the corner is {argb(0, 0)}, "
                  "expected transparent")
            teal = argb(width // 10, height // 2)
            check(teal[0] == 255 and abs(teal[1] - 0x0B) < 8 and abs(teal[2] - 0x8C) < 8 and
                  abs(teal[3] - 0x88) < 8, f"{width}x{height}: the square is {teal}, "
                  "expected #0B8C88")
            ring = argb(width * 27 // 100, height // 2)
            check(min(ring[1:]) > 200, f"{width}x{height}: the ring is {ring}, expected white")
    finally:
        program.stop()


def case_open_in_browser_without_handler():
    # A desktop with no handler for https: the link the page follows is not
    # opened anywhere. The launch fails with the error the host expects, the
    # navigation stays cancelled, one line on standard error says why, and
    # the program carries on.
    empty = tempfile.mkdtemp(prefix="corventa-nohandler-")
    # The desktop's file types stay (GTK reads its own images by them, as
    # the title bar's buttons under Wayland); no application is there.
    os.symlink("/usr/share/mime", os.path.join(empty, "mime"))
    program = None
    try:
        program = Program(env_extra={"XDG_DATA_HOME": empty, "XDG_DATA_DIRS": empty,
                                     "XDG_CONFIG_HOME": empty, "XDG_CONFIG_DIRS": empty})
        program.wait_line(r"^frame ")
        window = wait_window()[0]
        program.wait_line(r"^node ")
        program.wait_line(r"^bridge host->ui ")
        url = "https://elsewhere.example.org/page"
        mark = len(program.output())
        program.send("navigate " + url)
        program.wait_line(r"^navigation " + re.escape(url) + r" cancelled$", after=mark)
        # Still answering: a click on Reload reaches the host.
        mark = len(program.output())
        click_node(program, window, "Reload")
        program.wait_line(r"^bridge ui->host reload$", after=mark)
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r"^launch " + re.escape(url) + r" error 1155$")
        check(not [l for l in program.output() if l.startswith("message box ")],
              "a message box was shown:\n" + program.describe())
        said = [l for _, l in program.errors if url in l]
        check(len(said) == 1 and "cannot open" in said[0],
              "expected one line on standard error about the link:\n" + program.describe())
    finally:
        if program:
            program.stop()
        shutil.rmtree(empty, ignore_errors=True)


def case_french_message_box():
    # With a French display language the box's buttons are French: Alt+O is
    # the access key of "Oui" (the English box has none), and it answers Yes.
    program = Program(env_extra={"LANGUAGE": "fr_FR"})
    try:
        program.wait_line(r"^frame ")
        window = wait_window()[0]
        program.wait_line(r"^node ")
        mark = len(program.output())
        click_node(program, window, "Réparer le cache")
        program.wait_line(r"^bridge ui->host repairCache$", after=mark)
        box = min(wait_window("^Corventa$", count=2), key=lambda w: geometry(w)[2] * geometry(w)[3])
        check(box != window, "no message box beside the window")
        focus(box)
        save_screenshot("repair_cache_dialog_fr.png")
        xdo("key", "alt+o")
        deadline = time.time() + PATIENCE
        while len(visible_windows("^Corventa$")) > 1:
            check(time.time() < deadline, "the dialog stayed after Alt+O:\n" + program.describe())
            time.sleep(0.05)
        program.proc.send_signal(signal.SIGINT)
        check(program.wait_exit() == 0, "exit code")
        program.wait_line(r'^message box "Actualiser le cache de Corventa.*" answered 6$')
    finally:
        program.stop()


class SettingsManager:
    """An XSETTINGS manager (as a desktop runs one) that sets GDK's window
    scale, so the scale can change while the program runs."""

    def __init__(self, scale):
        import ctypes
        self.ctypes = ctypes
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + \
            [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_ulong]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
        check(self.display, "cannot open the display for the settings manager")
        root = x.XDefaultRootWindow(self.display)
        self.window = x.XCreateSimpleWindow(self.display, root, 0, 0, 1, 1, 0, 0, 0)
        self.settings = x.XInternAtom(self.display, b"_XSETTINGS_SETTINGS", 0)
        selection = x.XInternAtom(self.display, b"_XSETTINGS_S0", 0)
        self.serial = 0
        self.set_scale(scale)
        x.XSetSelectionOwner(self.display, selection, self.window, 0)
        x.XFlush(self.display)

    def set_scale(self, scale):
        import struct
        self.serial += 1
        name = b"Gdk/WindowScalingFactor"
        entry = struct.pack("<BBH", 0, 0, len(name)) + name + b"\0" * (-len(name) % 4) + \
            struct.pack("<Ii", self.serial, scale)
        data = struct.pack("<B3xII", 0, self.serial, 1) + entry
        self.x.XChangeProperty(self.display, self.window, self.settings, self.settings, 8, 0,
                               data, len(data))
        self.x.XFlush(self.display)


def case_scale_change():
    settings = SettingsManager(1)
    program, window = started_program()
    try:
        check(program.output()[0].startswith("frame 1424x861 ratio 1.0"), program.output()[0])
        nodes_before = nodes(program)
        mark = len(program.output())
        settings.set_scale(2)
        # The window gets WM_DPICHANGED and takes the suggested rectangle (the
        # same logical size, twice the pixels); where that does not fit the
        # screen the window manager shrinks it, and the view follows: at the
        # end the view is laid out at 192 DPI at the size the window shows.
        program.wait_line(r"^frame \d+x\d+ ratio 2\.0", after=mark)
        # The window manager then shrinks it to the screen: wait until the
        # window shows the size of the latest layout, on the screen.
        window = wait_window()[0]
        deadline = time.time() + PATIENCE
        while True:
            line = [l for l in program.output() if l.startswith("frame ")][-1]
            size = re.match(r"frame (\d+)x(\d+) ratio 2\.0", line)
            check(size, f"the last layout was {line}")
            fw, fh = int(size.group(1)), int(size.group(2))
            x, y, w, h = geometry(window)
            if ((w, h) == (fw, fh) and fw <= 1920 and fh <= 1080) or time.time() > deadline:
                break
            time.sleep(0.05)
        check((w, h) == (fw, fh), f"the window shows {w}x{h}, the view was laid out at {fw}x{fh}")
        check(fw <= 1920 and 640 <= fh, f"laid out at {fw}x{fh} on a 1920x1080 screen")
        save_screenshot("scale_2.png")
        # The layout is the same in logical pixels: the reload button is
        # where it was (the doubled pixels are the painter's, which the
        # golden images check at 192 DPI).
        mark = len(program.output())
        program.send("nodes")
        _, line = program.wait_line(r"^node iconButton\|Reload\|", after=mark)
        after = tuple(float(v) for v in line.split("|")[2:])
        check(after == nodes_before["Reload"][1:],
              f"at 192 DPI the reload button is at {after} logical pixels, "
              f"at 96 DPI it was {nodes_before['Reload'][1:]}")
        mark = len(program.output())
        settings.set_scale(1)
        program.wait_line(r"^frame \d+x\d+ ratio 1\.0", after=mark)
    finally:
        program.stop()


def title_bar_darkness(window):
    """Under Weston: the mean brightness (0-255) of the window's title bar,
    GTK's frame above the client area, on the screen."""
    pixels = WESTON.screenshot()
    x, y, w, _ = wayland_client_area(window, pixels)
    top = window["opaque"][1]
    rows = [row[x + 8:x + w - 8] for row in pixels[top + 4:y - 2]]
    values = [sum(p) / 3 for row in rows for p in row]
    check(values, f"no title bar above the client area of {window}")
    return sum(values) / len(values)


def case_dark_title_bar():
    # A desktop that prefers dark (GNOME's colour scheme; the GTK theme itself
    # stays the light Adwaita): the program's window gets a dark title bar.
    # X11: the frame is the window manager's, told through the window's
    # _GTK_THEME_VARIANT. Wayland: GTK draws the frame, dark.
    home = tempfile.mkdtemp(prefix="corventa-dark-")
    program = None
    try:
        keyfile = os.path.join(home, "config", "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(keyfile))
        with open(keyfile, "w") as f:
            f.write("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n")
        program = Program(env_extra={"GSETTINGS_BACKEND": "keyfile",
                                     "XDG_CONFIG_HOME": os.path.join(home, "config")})
        program.wait_line(r"^frame ")
        window = wait_window()[0]
        program.wait_line(r"^node ")
        if WESTON:
            # The theme changes as the window is first shown: the next frames
            # have the dark bar.
            deadline = time.time() + PATIENCE
            while (darkness := title_bar_darkness(window)) >= 100 and time.time() < deadline:
                time.sleep(0.1)
            save_screenshot("dark_title_bar.png")
            check(darkness < 100, f"the title bar's mean brightness is {darkness:.0f}, not dark")
            # The client area is the program's, in its own light colours.
            x, y, w, h = geometry(window)
            check((w, h) == (1424, 861), f"client area {w}x{h} with a dark title bar")
        else:
            # The frame turns dark as the window first shows (once the
            # desktop's theme is read), not seconds later.
            soon = time.time() + 1.0
            while ('"dark"' not in (variant := run("xprop", "-id", str(window),
                                                   "_GTK_THEME_VARIANT", check_exit=False))
                   and time.time() < soon):
                time.sleep(0.05)
            check('"dark"' in variant, f"the window's theme variant: {variant.strip()}")
        check(not own_warnings(program), "warnings:\n" + program.describe())
    finally:
        if program:
            program.stop()
        shutil.rmtree(home, ignore_errors=True)


def case_same_pixels_as_x11():
    # Under Weston: the client area shows, pixel for pixel, what the same
    # program shows on X11 (Xvfb and openbox started here too), where the
    # other cases check it with real input.
    check(WESTON, "a case for Weston: it compares with X11 itself")
    program = Program()
    try:
        program.wait_line(r"^node ")
        window = wait_window()[0]
        time.sleep(0.3)
        pixels = WESTON.screenshot()
        x, y, w, h = wayland_client_area(window, pixels)
        wayland = [row[x:x + w] for row in pixels[y:y + h]]
        save_screenshot("same_pixels.png")
    finally:
        program.stop()
    server, name = start_display()
    wm = program = None
    try:
        x11 = dict(os.environ, DISPLAY=name)
        x11.pop("WAYLAND_DISPLAY", None)
        log = tempfile.TemporaryFile()
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log, env=x11)
        deadline = time.time() + PATIENCE
        while "window id" not in run("xprop", "-display", name, "-root",
                                     "_NET_SUPPORTING_WM_CHECK", check_exit=False):
            check(time.time() < deadline, "the window manager did not start")
            time.sleep(0.05)
        program = Program(env_extra={"DISPLAY": name, "WAYLAND_DISPLAY": None})
        program.wait_line(r"^node ")
        deadline = time.time() + PATIENCE
        while not (found := run("xdotool", "search", "--onlyvisible", "--name", "^Corventa$",
                                check_exit=False, env=x11).split()):
            check(time.time() < deadline, "no window on X11:\n" + program.describe())
            time.sleep(0.05)
        time.sleep(0.3)
        out = run("xwininfo", "-display", name, "-id", found[0])
        left, top = (int(re.search(label + r":\s+(-?\d+)", out).group(1))
                     for label in ("Absolute upper-left X", "Absolute upper-left Y"))
        shot = read_ppm(subprocess.run(["import", "-display", name, "-silent", "-window", "root",
                                        "-crop", f"{w}x{h}+{left}+{top}", "ppm:-"],
                                       capture_output=True, check=True).stdout)
    finally:
        if program:
            program.stop()
        if wm:
            wm.terminate()
            wm.wait()
        server.terminate()
        server.wait()
    check((len(shot), len(shot[0]) if shot else 0) == (h, w),
          f"the X11 client area is {len(shot[0]) if shot else 0}x{len(shot)}, Wayland's {w}x{h}")
    differ = [(c, r) for r in range(h) for c in range(w) if shot[r][c] != wayland[r][c]]
    check(not differ, f"{len(differ)} pixels differ between X11 and Wayland, the first at "
          f"{differ[:3]}: {[(shot[r][c], wayland[r][c]) for c, r in differ[:3]]}")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

# The cases that click or type: under Weston they need its seat (see the
# top of the file).
NEEDS_SEAT = {"click_reload", "alt_left", "wm_resize", "close_button", "repair_cache_dialog",
              "save_dialog", "open_in_browser", "dialogs_closed", "save_refused",
              "tooltip_over_browser", "failed_download", "french_message_box",
              "open_in_browser_without_handler"}
# The cases that do not run under Weston, and why.
WAYLAND_CANNOT = {
    "no_display": "runs without any display: the same case as on X11",
    "scale_change": "Weston sets an output's scale once, as it starts; it cannot change it "
                    "while the program runs",
    "window_icon": "GTK 3 has no Wayland protocol for a window's icon (the compositor takes "
                   "it from the desktop file)",
}


def main():
    global WESTON
    check(CASE in CASES, f"unknown case {CASE!r}; cases: {sorted(CASES)}")
    if WAYLAND:
        check(CASE not in WAYLAND_CANNOT,
              f"case {CASE} does not run under Weston: {WAYLAND_CANNOT.get(CASE)}")
        WESTON = Weston(seat=CASE in NEEDS_SEAT)
        os.environ.update(WESTON.env())
        os.environ.pop("DISPLAY", None)
        try:
            CASES[CASE]()
        finally:
            WESTON.stop()
        print(f"display test {CASE}: ok")
        return
    need_tools()
    # Every case on a display of its own, with a window manager.
    server, name = start_display()
    os.environ["DISPLAY"] = name
    os.environ.pop("WAYLAND_DISPLAY", None)
    wm = None
    try:
        wm = start_window_manager()
        CASES[CASE]()
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        server.terminate()
        server.wait()
    print(f"display test {CASE}: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"display test {CASE}: FAILED: {failure}")
        sys.exit(1)
