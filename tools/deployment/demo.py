#!/usr/bin/env python3
"""A day of use of the real program against the local deployment, driven
from outside like a person would: real clicks and keys (XTest through
xdotool), what the screen shows read from screenshots, what the browser
asked for read from the deployment's request log.

  demo.py --bin BUILD/bin --out FOLDER

Needs a display (scripts/run.sh starts a virtual one when there is none).
Prints a timeline (seconds since the program started), saves a screenshot of
each step in FOLDER/screens, and exits 0 when every expectation held, 1
otherwise."""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corventa_site as site  # noqa: E402

# Where things are on the screen. The main window's client area starts at
# (10, 10); the toolbar band is 64 pixels high and the browser is below it.
ORIGIN_X, ORIGIN_Y = 10, 10
VIEW_Y = ORIGIN_Y + 64
BACK = (ORIGIN_X + 172, ORIGIN_Y + 30)
RELOAD = (ORIGIN_X + 268, ORIGIN_Y + 30)
REPAIR = (ORIGIN_X + 1342, ORIGIN_Y + 30)
RETRY = (ORIGIN_X + 710, ORIGIN_Y + 542)
BAND_SAMPLE = (ORIGIN_X + 700, VIEW_Y + 60)
BAND_RGB = tuple(int(site.BAND[i:i + 2], 16) for i in (1, 3, 5))
# GLib's warnings and criticals, and the teardown race of WebKit's sandbox:
# a page process (its pid is 2 in its own namespace) losing the session or
# accessibility bus that WebKit's proxy, ending too, served it.
ALARM_MARKS = ("WARNING **", "CRITICAL **")


def read_bytes(path):
    """The file's bytes, or None while it is not there (a download's file
    comes and goes while the browser writes and renames it)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def is_alarm(line):
    return any(mark in line for mark in ALARM_MARKS)



SHUTDOWN_BUS_RACE = re.compile(r"\((WebKitWebProcess|process):\d+\): WARNING \*\*: [\d:.]+: "
                               r"(Failed to connect to bus|Can't connect to a11y bus)")


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _Screen:
    """Pixels of the display read through Xlib in this process: sampling the
    screen every few milliseconds must not itself take the CPU that the
    program being watched needs (a screenshot tool per sample would)."""

    def __init__(self):
        self.x11 = None
        self.display = None

    def _open(self):
        if self.display:
            return True
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.POINTER(_XImage), ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.display = self.x11.XOpenDisplay(None)
        return bool(self.display)

    @staticmethod
    def _channel(value, mask):
        if not mask:
            return 0
        shift = (mask & -mask).bit_length() - 1
        return ((value & mask) >> shift) * 255 // (mask >> shift)

    def pixel(self, x, y):
        if not self._open():
            return (0, 0, 0)
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.x11.XGetImage(self.display, self.x11.XDefaultRootWindow(self.display), x, y,
                                   1, 1, all_planes, z_pixmap)
        if not image:
            return (0, 0, 0)
        value = self.x11.XGetPixel(image, 0, 0)
        masks = image.contents.red_mask, image.contents.green_mask, image.contents.blue_mask
        self.x11.XDestroyImage(image)
        return tuple(self._channel(value, mask) for mask in masks)


_screen = _Screen()


def item(name):
    left, top = site.item_place(site.ITEM_IDS.index(name))
    return (ORIGIN_X + left + 100, VIEW_Y + top + 16)


class Demo:
    def __init__(self, bin_dir, out):
        self.bin = bin_dir
        self.out = out
        self.screens = os.path.join(out, "screens")
        self.failures = 0
        # Where in the program's log WebKit's bus race may show (byte spans).
        self.bus_race_spans = []
        self.t0 = time.monotonic()
        self.shot = 0
        self.server = None
        self.port = 0
        self.program = None

    # --- output ---
    def say(self, text):
        print(f"{time.monotonic() - self.t0:8.3f}  {text}", flush=True)

    def expect(self, ok, text):
        self.say(("ok: " if ok else "FAILED: ") + text)
        if not ok:
            self.failures += 1
        return ok

    def screenshot(self, name):
        # A window that has just appeared is mapped before its first paint:
        # give it a moment so the picture shows what a person would see.
        time.sleep(0.4)
        self.shot += 1
        path = os.path.join(self.screens, f"{self.shot:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], check=False)
        self.say(f"screenshot {os.path.relpath(path, self.out)}")

    # --- the screen and the log ---
    @staticmethod
    def pixel(x, y):
        return _screen.pixel(x, y)

    def page_painted(self):
        rgb = self.pixel(*BAND_SAMPLE)
        return all(abs(a - b) < 10 for a, b in zip(rgb, BAND_RGB))

    @staticmethod
    def wait(condition, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.05)
        return condition()

    @staticmethod
    def windows(name="^Corventa$"):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        # GTK keeps a 1 x 1 leader window; only real windows count.
        real = []
        for window in found:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window],
                                      capture_output=True, text=True).stdout
            if "Geometry: 1x1" not in geometry and "Geometry: 10x10" not in geometry:
                real.append(window)
        return real

    def requests(self):
        entries = []
        with open(os.path.join(self.out, "requests.log")) as log:
            for line in log:
                entry = json.loads(line)
                if entry["kind"] == "request":
                    entries.append(entry)
        return entries

    def requested(self, host, prefix="/"):
        return [e for e in self.requests() if e["host"] == host and e["path"].startswith(prefix)]

    @staticmethod
    def launched(launches):
        """What the default browser was asked to open so far."""
        return open(launches).read() if os.path.exists(launches) else ""

    @staticmethod
    def files_named(folder, name):
        return [os.path.join(root, name) for root, _, files in os.walk(folder) if name in files]

    # --- actions ---
    def click(self, at, what):
        self.say(f"user clicks {what}")
        subprocess.run(["xdotool", "mousemove", str(at[0]), str(at[1]), "click", "1"], check=False)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=False)

    def start_server(self):
        out = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "server.py"), "--port", str(self.port), "--certs",
             os.path.join(self.out, "certs"), "--log", os.path.join(self.out, "requests.log")],
            stdout=subprocess.PIPE, text=True)
        line = out.stdout.readline()
        self.port = int(line.split()[1])
        self.server = out

    def stop_server(self):
        self.server.terminate()
        self.server.wait()

    def web_processes(self):
        """WebKit's web processes started by the program (through its sandbox)."""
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
        found, todo = [], [self.program.pid]
        while todo:
            for pid, name in children.get(todo.pop(), []):
                todo.append(pid)
                if name.startswith("WebKitWebProces"):
                    found.append(pid)
        return found

    # --- the day ---
    def run(self):
        os.makedirs(self.screens, exist_ok=True)
        # Only this run's pictures: numbering changes when the steps do.
        for old in os.listdir(self.screens):
            if old.endswith(".png"):
                os.remove(os.path.join(self.screens, old))
        home = os.path.join(self.out, "home")
        shutil.rmtree(home, ignore_errors=True)
        documents = os.path.join(home, "Documents")
        os.makedirs(documents)
        launches = os.path.join(self.out, "default-browser.log")
        for stale in (launches, os.path.join(self.out, "requests.log")):
            if os.path.exists(stale):
                os.remove(stale)
        env = self.desktop_environment(home, launches)
        self.start_server()
        self.say(f"local deployment listening on 127.0.0.1:{self.port}")

        self.t0 = time.monotonic()
        self.program = subprocess.Popen(
            [os.path.join(self.bin, "corventa-local"), f"--proxy=http://127.0.0.1:{self.port}",
             f"--certificates={os.path.join(self.out, 'certs')}"],
            env=env, stdout=open(os.path.join(self.out, "program.log"), "w"),
            stderr=subprocess.STDOUT)
        self.say("program started")
        self.expect(self.wait(lambda: len(self.windows()) == 1), "main window shown")
        self.expect(self.wait(self.page_painted, 90), "ready: the application page is painted")
        self.screenshot("ready")

        # A link to another site goes to the default browser; the page stays.
        self.click(item("external"), 'the link "Corventa on the web"')
        self.expect(self.wait(lambda: os.path.exists(launches)),
                    "the default browser opened " + (open(launches).read().strip()
                                                     if os.path.exists(launches) else "nothing"))
        time.sleep(0.3)
        self.expect(self.page_painted() and not self.requested(site.FOREIGN),
                    "the page stays, and the other site was not loaded in the shell")
        self.screenshot("external-link")

        # A link straight to a file in the bucket is a link to another site
        # too: the default browser gets it, the shell asks the bucket nothing.
        self.click(item("bucket"), 'the link "Project plan in the bucket"')
        self.expect(self.wait(lambda: site.BUCKET_FILE_URL in self.launched(launches)),
                    "the default browser opened the bucket's file")
        time.sleep(0.3)
        self.expect(self.page_painted() and not self.requested(site.STORAGE_API),
                    "the page stays, and the bucket was not asked by the shell")

        # Sign-in in a pop-up that reports back through window.opener.
        self.click(item("signin"), '"Sign in with Google"')
        self.expect(self.wait(lambda: len(self.windows()) == 2), "the sign-in pop-up opened")
        self.screenshot("sign-in-pop-up")
        self.expect(self.wait(lambda: self.requested(site.APP, "/api/signed-in")),
                    "the application heard back from the pop-up (window.opener)")
        self.expect(self.wait(lambda: len(self.windows()) == 1), "the pop-up closed itself")
        self.screenshot("signed-in")

        # A download offered by a page that is not the application's (the
        # sign-in page's terms) is cancelled: no Save dialog, no file.
        self.click(item("signinterms"), '"Sign in and read the terms"')
        self.expect(self.wait(lambda: len(self.windows()) == 2), "the sign-in pop-up opened")
        self.expect(self.wait(lambda: self.requested(site.SIGN_IN, "/terms.pdf")),
                    "the sign-in page started the download of its terms")
        dialog_seen = False
        closed = False
        end = time.monotonic() + 30
        while time.monotonic() < end and not closed:
            dialog_seen = dialog_seen or bool(self.windows("Save Corventa document"))
            closed = len(self.windows()) == 1
            time.sleep(0.1)
        # A Save dialog for it would come within a moment of the answer.
        dialog_seen = dialog_seen or self.wait(lambda: self.windows("Save Corventa document"), 1.0)
        self.expect(closed and not dialog_seen,
                    "the download was cancelled without a Save dialog; the pop-up closed itself")
        self.expect(not self.files_named(home, "terms.pdf"), "no terms file was written")
        self.screenshot("foreign-download-cancelled")

        # The project plan from the bucket, through the Save dialog: the
        # application reads the file from the bucket and saves it as a blob.
        self.click(item("bucketfile"), '"Project plan (PDF)"')
        self.expect(self.wait(lambda: self.windows("Save Corventa document")),
                    'the Save dialog "Save Corventa document" is shown')
        self.screenshot("save-dialog")
        target = os.path.join(documents, "plan.pdf")
        self.say(f"user saves as {target}")
        self.keys("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "20", target], check=False)
        self.keys("Return")
        self.expect(self.wait(lambda: read_bytes(target) == site.BUCKET_FILE),
                    f"{target} holds the bucket file's {len(site.BUCKET_FILE)} bytes")
        asked = [f"{e['host']}{e['path']}" for e in self.requests()]
        bucket_file = site.BUCKET_FILE_URL[len("https://"):]
        self.expect(asked.count(bucket_file) == 1,
                    "the request log shows the page read the bucket's file, once")
        self.expect(self.launched(launches).split().count(site.BUCKET_FILE_URL) == 1,
                    "the default browser was not asked for it again")
        self.expect(self.wait(self.page_painted), "the page is still shown (not loading)")
        self.screenshot("saved-from-bucket")

        # The same file saved where nothing may be written (sysfs refuses new
        # files, even to root): the Save dialog says why and stays open, and
        # nothing is written. (A write that fails after the dialog has
        # accepted is told in a box of the program's: display_failed_download
        # and the WebKit runtime's tests show it.)
        self.click(item("bucketfile"), '"Project plan (PDF)"')
        self.expect(self.wait(lambda: self.windows("Save Corventa document")),
                    "the Save dialog is shown again")
        refused = "/sys/Corventa plan.pdf"
        self.say(f"user saves as {refused}")
        self.keys("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "20", refused], check=False)
        self.keys("Return")
        self.expect(self.wait(lambda: len(self.windows("^Save Corventa document$")) == 2),
                    "the Save dialog says it cannot save there")
        self.screenshot("save-refused")
        self.say("user presses Enter (OK), then Escape")
        self.keys("Return")
        self.expect(self.wait(lambda: len(self.windows("^Save Corventa document$")) == 1),
                    "the message closed; the Save dialog is still open")
        self.keys("Escape")
        self.expect(self.wait(lambda: not self.windows("^Save Corventa document$")),
                    "the Save dialog closed")
        self.expect(not os.path.exists(refused), f"no file was left at {refused}")
        self.expect(self.wait(self.page_painted), "the page is still shown")

        # Offline, then back.
        self.stop_server()
        self.say("the deployment stops (offline)")
        self.click(RELOAD, "Reload")
        self.expect(self.wait(lambda: not self.page_painted()), "the status panel replaces the page")
        time.sleep(0.5)
        self.screenshot("offline")
        self.start_server()
        self.say("the deployment is back")
        self.click(RETRY, "Retry")
        self.expect(self.wait(self.page_painted, 60), "ready again")
        self.screenshot("back-online")

        # Repair cache: the page comes from the server again, the cookie stays.
        before = len(self.requested(site.APP, "/static/app.css"))
        self.click(REPAIR, "Repair cache")
        self.expect(self.wait(lambda: len(self.windows()) == 2), "the confirmation is shown")
        self.screenshot("repair-cache")
        self.say("user answers Yes")
        self.keys("Return")
        self.expect(self.wait(lambda: len(self.requested(site.APP, "/static/app.css")) > before),
                    "the cached style sheet was fetched again")
        self.expect("session=signed-in-ada" in self.requested(site.APP, "/static/")[-1]["cookie"],
                    "the sign-in cookie was kept")
        self.expect(self.wait(self.page_painted), "ready after the repair")

        # The web process dies: failed; Retry rebuilds the browser.
        victims = self.web_processes()
        self.say(f"the web process is killed ({len(victims)} process(es))")
        killed_from = os.path.getsize(os.path.join(self.out, "program.log"))
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.expect(self.wait(lambda: not self.page_painted()), "the status panel replaces the page")
        time.sleep(0.5)
        self.screenshot("process-failed")
        self.click(RETRY, "Retry")
        self.expect(self.wait(self.page_painted, 60), "ready again")
        # WebKit replaces the killed page process's bus proxies while the new
        # page process starts, which may reach for them a moment too early.
        self.bus_race_spans.append(
            (killed_from, os.path.getsize(os.path.join(self.out, "program.log"))))

        # What the policy refuses is never asked of the server.
        self.click(item("frames"), '"Frames"')
        self.expect(self.wait(lambda: self.requested(site.RECAPTCHA, "/recaptcha/")),
                    "the reCAPTCHA frame loaded")
        self.screenshot("frames")
        self.click(BACK, "Back")
        self.wait(self.page_painted)
        self.click(item("scriptnav"), '"Script navigation"')
        time.sleep(1.0)
        self.click(BACK, "Back")
        self.wait(self.page_painted)
        self.click(item("autopopup"), '"Pop-up without a gesture"')
        time.sleep(1.0)
        self.expect(len(self.windows()) == 1, "no pop-up opened without a gesture")
        self.expect(not self.requested(site.FOREIGN),
                    "the foreign host was never asked for anything (frame, script, pop-up)")
        self.expect(not self.requested(site.SIGN_IN, "/o/oauth2/auth?gesture=none"),
                    "the sign-in page of the pop-up without a gesture was never asked for")

        # A single-page section: "Tasks" pushes a history entry; Back returns
        # to the section without a load (no status panel), and what the page
        # then tries (a foreign frame and a foreign top document) is refused.
        self.click(BACK, "Back (to the home page)")
        self.wait(self.page_painted)
        loaded = False
        for _ in range(3):  # until Back has brought the home page
            self.click(item("spa"), '"Single-page section"')
            loaded = self.wait(lambda: self.requested(site.APP, "/spa"), 3.0)
            if loaded:
                break
        # The band is the home page's too: wait for the section's own word
        # that it is there, with its script, before clicking in it.
        self.expect(loaded and self.wait(lambda: self.requested(site.APP, "/api/spa?ready")),
                    "the section loaded")
        self.click(item("projects"), '"Tasks" (the page pushes /spa/tasks)')
        self.expect(self.wait(lambda: self.requested(site.APP, "/api/spa?pushed")),
                    "the page pushed a history entry")
        self.click(BACK, "Back")
        self.expect(self.wait(lambda: self.requested(site.APP, "/api/spa?popstate")),
                    "the page heard it went back")
        held = True
        end = time.monotonic() + 2.0
        while time.monotonic() < end and held:
            held = self.page_painted()
            time.sleep(0.1)
        self.expect(held, "the section stayed on the screen throughout (no status panel)")
        self.expect(not self.requested(site.FOREIGN),
                    "the foreign frame and document the page tried after Back were not asked for")
        self.screenshot("single-page-back")

        self.say("user closes the program (SIGTERM)")
        log_path = os.path.join(self.out, "program.log")
        before_end = os.path.getsize(log_path)
        self.program.send_signal(signal.SIGTERM)
        code = self.program.wait(timeout=15)
        self.expect(code == 0, f"program ended with exit code {code}")
        with open(log_path, "rb") as log:
            data = log.read()
        # While the program ends, WebKit's bus proxies and its sandboxed page
        # processes go at the same moment, and a page process may still be
        # reaching for the bus: those lines are the race of that teardown,
        # shown but not counted; the same after the page process this demo
        # killed. Anything else said then, and those lines at any other
        # time (a desktop without a session bus), still count.
        alarms = []
        spans = self.bus_race_spans + [(before_end, len(data))]
        offset = 0
        for line in data.splitlines(keepends=True):
            start, offset = offset, offset + len(line)
            line = line.decode(errors="replace")
            if not is_alarm(line):
                continue
            if SHUTDOWN_BUS_RACE.search(line) and any(a <= start < b for a, b in spans):
                self.say("ignored (page process replaced or ending): " + line.strip())
            else:
                alarms.append(line.strip())
        self.expect(not alarms, "the program logged no warning: " + (" | ".join(alarms) or "none"))
        self.stop_server()
        counts = {}
        for entry in self.requests():
            counts[entry["host"]] = counts.get(entry["host"], 0) + 1
        self.say("requests by host: " + ", ".join(f"{h} {n}" for h, n in sorted(counts.items())))
        print("PASS" if self.failures == 0 else f"FAIL: {self.failures} failed", flush=True)
        return 0 if self.failures == 0 else 1

    def desktop_environment(self, home, launches):
        """A fresh profile, and a default browser that only writes down what it
        was asked to open."""
        data, config = os.path.join(home, "data"), os.path.join(home, "config")
        apps = os.path.join(data, "applications")
        os.makedirs(apps)
        os.makedirs(config)
        recorder = os.path.join(home, "default-browser.sh")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{launches}"\n')
        os.chmod(recorder, 0o755)
        with open(os.path.join(apps, "recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={recorder} %u\nMimeType=x-scheme-handler/https;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=recorder.desktop\n")
        env = dict(os.environ)
        # The caches (fonts, shaders) outlive a run, as a person's do: only
        # the program's own profile starts empty.
        env.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config,
                    "XDG_CACHE_HOME": os.path.join(self.out, "cache"),
                    "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"})
        return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    demo = Demo(args.bin, args.out)
    try:
        sys.exit(demo.run())
    finally:
        if demo.program and demo.program.poll() is None:
            demo.program.kill()
        if demo.server and demo.server.poll() is None:
            demo.server.terminate()


if __name__ == "__main__":
    main()
