#!/usr/bin/env python3
"""A whole viewer session on a virtual X server, driven by real X input (XTEST, through
xdotool): press OK in the settings window, type the model's path into the open dialog, see
the model on the screen, drag it, save the picture through the save dialog, close the
viewer and see the program end.

Without a window manager nothing can turn Alt+F4 or a title-bar click into a close request,
so the close is the request a window manager would send: a WM_DELETE_WINDOW client message
to the viewer window (XSendEvent through libX11).

Every wait is bounded; the whole run must end within about a minute, and the X server goes
away on every path (it also dies with this script). Exit status 77: a tool is missing."""

import argparse
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

SESSION_SECONDS = 60
START = time.monotonic()
TOOLS = ("Xvfb", "xdotool", "import", "identify")
CITATION = "OBJ Wireframe Viewer - model"  # the viewer's caption before a model


class Failure(Exception):
    pass


def log(message):
    print(f"[{time.monotonic() - START:5.1f}s] {message}", flush=True)


def time_left():
    return SESSION_SECONDS - (time.monotonic() - START)


def wait_for(what, probe, timeout):
    end = time.monotonic() + min(timeout, max(time_left(), 0))
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


def die_with_parent():
    # The X server and the program end when this script ends, however it ends.
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start_xvfb(log_file):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
        preexec_fn=die_with_parent)
    os.close(write_end)
    # The server writes the number and the newline separately; closing the pipe before the
    # newline arrives would make that second write fail and the server stop.
    answer = b""
    end = time.monotonic() + 10
    while not answer.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([read_end], [], [], max(end - time.monotonic(), 0))
        if not ready:
            break
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        answer += chunk
    os.close(read_end)
    number = answer.decode().strip()
    if not number.isdigit():
        server.kill()
        raise Failure("Xvfb did not report a display")
    return server, f":{number}"


class XSession:
    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def xdotool(self, *args):
        run = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                             text=True, timeout=10)
        return run.stdout

    def windows(self, title):
        """Visible windows whose title is exactly title."""
        found = []
        for wid in self.xdotool("search", "--onlyvisible", "--name", title).split():
            if self.xdotool("getwindowname", wid).rstrip("\n") == title:
                found.append(wid)
        return found

    def viewers_of(self, model):
        """Visible viewer windows whose caption names the model's file: "NAME — citation".
        (xdotool shows the dash as the window's legacy title encodes it, so only the name and
        the citation around it are compared.)"""
        name = os.path.basename(model)
        found = []
        for wid in self.xdotool("search", "--onlyvisible", "--name", re.escape(CITATION)).split():
            title = self.xdotool("getwindowname", wid).rstrip("\n")
            if title.startswith(name + " ") and title.endswith(" " + CITATION) and \
                    len(title) > len(name) + len(CITATION) + 2:
                found.append(wid)
        return found

    def geometry(self, wid):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", wid).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y)
        self.xdotool("click", button)

    def type_and_enter(self, text):
        self.xdotool("type", "--delay", 5, text)
        time.sleep(0.3)
        self.xdotool("key", "Return")

    def screenshot(self, x, y, width, height):
        """The screen's pixels in a rectangle, as (width, height, RGB bytes)."""
        run = subprocess.run(
            ["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
             "+repage", "-depth", "8", "ppm:-"],
            env=self.env, capture_output=True, timeout=15)
        data = run.stdout
        fields, position = [], 0
        while len(fields) < 4:  # P6, width, height, maximum
            while data[position:position + 1].isspace():
                position += 1
            start = position
            while not data[position:position + 1].isspace():
                position += 1
            fields.append(data[start:position])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("unexpected screenshot format")
        pixels = data[position + 1:]
        return int(fields[1]), int(fields[2]), pixels

    def close_request(self, wid):
        """WM_DELETE_WINDOW, as a window manager sends it for the close button."""
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = x11.XOpenDisplay(self.display.encode())
        if not connection:
            raise Failure("cannot open the display for the close request")
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, int(wid), 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
        x11.XCloseDisplay(connection)


def dark_pixels(pixels):
    """Pixels of a wireframe line: the sixteen greys are 170 or darker."""
    return sum(1 for i in range(0, len(pixels) - 2, 3) if max(pixels[i:i + 3]) <= 200)


def stop(process, name):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        log(f"{name} did not stop; killing it")
        process.kill()
        process.wait(timeout=3)


def session(args, x, program_log):
    env = dict(x.env)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "LANGUAGE", "LC_NUMERIC"):
        env.pop(name, None)
    env.update(QT_QPA_PLATFORM="xcb", LC_ALL="C", HOME=args.work,
               XDG_CONFIG_HOME=os.path.join(args.work, "config"),
               XDG_RUNTIME_DIR=os.path.join(args.work, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    program = subprocess.Popen([args.program], cwd=args.work, env=env, stdin=subprocess.DEVNULL,
                               stdout=program_log, stderr=program_log,
                               preexec_fn=die_with_parent)
    try:
        SCENARIOS[args.scenario](args, x, program)
    finally:
        stop(program, "the program")


def run_session(args, x, program):
    log("waiting for the settings window")
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    sx, sy, sw, sh = x.geometry(settings)
    if (sw, sh) != (293, 342):
        raise Failure(f"settings window is {sw}x{sh}, expected 293x342")
    log("pressing OK")
    x.click(sx + 56 + 37, sy + 272 + 12)

    log("typing the model's path into the open dialog")
    dialog = wait_for("the open dialog", lambda: x.windows("Open"), 10)[0]
    dx, dy, dw, dh = x.geometry(dialog)
    x.xdotool("mousemove", dx + dw // 2, dy + 20)
    x.type_and_enter(args.model)

    viewer = wait_for("the viewer window", lambda: x.viewers_of(args.model), 15)[0]
    wait_for("the open dialog to close", lambda: not x.windows("Open"), 10)
    if x.windows("OBJ Wireframe Viewer"):
        raise Failure("the settings window is still shown")
    vx, vy, vw, vh = x.geometry(viewer)
    if (vw, vh) != (900, 680):
        raise Failure(f"viewer window is {vw}x{vh}, expected 900x680 (no frame)")
    box = (vx, vy, vw - 14, vh - 29)  # the paint box

    def drawn():
        _, _, pixels = x.screenshot(*box)
        return pixels if dark_pixels(pixels) > 300 else None

    loaded = wait_for("the model on the screen", drawn, 10)
    log(f"model drawn: {dark_pixels(loaded)} dark pixels in the paint box")

    log("dragging the model")
    cx, cy = vx + box[2] // 2, vy + box[3] // 2
    x.xdotool("mousemove", cx, cy)
    x.xdotool("mousedown", 1)
    for step in range(1, 11):
        x.xdotool("mousemove", cx + 8 * step, cy + 5 * step)
    x.xdotool("mouseup", 1)

    def turned():
        _, _, pixels = x.screenshot(*box)
        changed = sum(1 for a, b in zip(pixels[::3], loaded[::3]) if a != b)
        return pixels if changed > 200 and dark_pixels(pixels) > 300 else None

    wait_for("the turned model on the screen", turned, 10)

    # The release zooms; the save click waits until the picture stays the same, so that it
    # does not race the end of the drag and its pointer grab (under load a click sent right
    # after the first turned picture was once lost and the dialog never opened).
    def settled():
        _, _, first = x.screenshot(*box)
        time.sleep(0.3)
        _, _, second = x.screenshot(*box)
        return second if first == second else None

    shown = wait_for("the picture to settle after the drop", settled, 10)

    log("saving the picture")
    x.click(vx + vw // 2, vy + vh - 9)
    wait_for("the save dialog", lambda: x.windows("Save 3D image as"), 10)
    target = os.path.join(args.work, "picture")  # the dialog adds .bmp
    saved = target + ".bmp"
    x.type_and_enter(target)
    expected_bytes = 54 + box[2] * box[3] * 4
    wait_for("the saved picture", lambda: os.path.exists(saved)
             and os.path.getsize(saved) == expected_bytes, 10)
    wait_for("the save dialog to close", lambda: not x.windows("Save 3D image as"), 10)
    identified = subprocess.run(["identify", "-format", "%m %w %h", saved], capture_output=True,
                                text=True, timeout=15).stdout.strip()
    # BMP3: ImageMagick's name for the layout with the 40-byte information header.
    if identified != f"BMP3 {box[2]} {box[3]}":
        raise Failure(f"identify says {identified!r}, expected 'BMP3 {box[2]} {box[3]}'")
    after_save = x.screenshot(*box)[2]
    if dark_pixels(after_save) < dark_pixels(shown) // 2:
        raise Failure("the picture left the screen after the save")
    log(f"saved {saved}: {identified}")

    log("closing the viewer")
    x.close_request(viewer)
    try:
        status = program.wait(timeout=min(10, max(time_left(), 1)))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the viewer was closed")
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    log("the program ended with status 0")


def run_open_after_cancel(args, x, program):
    """Cancel the first open dialog, then Ctrl+O, type the model's path: the model is drawn
    and the caption names it."""
    log("waiting for the settings window")
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    sx, sy, _, _ = x.geometry(settings)
    x.click(sx + 56 + 37, sy + 272 + 12)

    log("cancelling the open dialog")
    dialog = wait_for("the open dialog", lambda: x.windows("Open"), 10)[0]
    dx, dy, dw, _ = x.geometry(dialog)
    x.xdotool("mousemove", dx + dw // 2, dy + 20)
    x.xdotool("key", "Escape")
    viewer = wait_for("the empty viewer", lambda: x.windows(CITATION), 15)[0]
    wait_for("the open dialog to close", lambda: not x.windows("Open"), 10)
    vx, vy, vw, vh = x.geometry(viewer)
    box = (vx, vy, vw - 14, vh - 29)
    if dark_pixels(x.screenshot(*box)[2]) > 0:
        raise Failure("the viewer is not empty after the cancelled dialog")

    log("Ctrl+O and the model's path")
    x.xdotool("mousemove", vx + box[2] // 2, vy + box[3] // 2)
    x.xdotool("key", "ctrl+o")
    dialog = wait_for("the open dialog of Ctrl+O", lambda: x.windows("Open"), 10)[0]
    dx, dy, dw, _ = x.geometry(dialog)
    x.xdotool("mousemove", dx + dw // 2, dy + 20)
    x.type_and_enter(args.model)
    wait_for("the open dialog to close", lambda: not x.windows("Open"), 10)

    def drawn():
        _, _, pixels = x.screenshot(*box)
        return pixels if dark_pixels(pixels) > 300 else None

    pixels = wait_for("the model on the screen", drawn, 10)
    named = wait_for("the caption naming the model", lambda: x.viewers_of(args.model), 10)
    if named[0] != viewer:
        raise Failure("another window names the model")
    log(f"model drawn: {dark_pixels(pixels)} dark pixels; the caption names it")

    x.close_request(viewer)
    try:
        status = program.wait(timeout=min(10, max(time_left(), 1)))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the viewer was closed")
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    log("the program ended with status 0")


SCENARIOS = {"session": run_session, "open-after-cancel": run_open_after_cancel}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--scenario", choices=sorted(SCENARIOS), default="session")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)

    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        return 77

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    server_log = open(os.path.join(args.work, "xvfb.log"), "w")
    program_log_path = os.path.join(args.work, "project1.log")
    program_log = open(program_log_path, "w")
    server = None
    try:
        server, display = start_xvfb(server_log)
        log(f"Xvfb on {display}")
        session(args, XSession(display), program_log)
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        program_log.flush()
        with open(program_log_path) as text:
            print("--- program output ---\n" + text.read())
        return 1
    finally:
        stop(server, "Xvfb")
        server_log.close()
        program_log.close()


if __name__ == "__main__":
    sys.exit(main())
