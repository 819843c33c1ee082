#!/usr/bin/env python3
"""A whole viewer session on a virtual X server, driven by real X input (XTEST, through
xdotool): press OK in the settings window, type the model's path into the open dialog, see
the model on the screen, drag it, save the picture through the save dialog, close the
viewer and see the program end.

The session runs without a window manager or under openbox (--window-manager openbox), and
checks where each window is and how big it is after its first display, the user's first
title-bar drag, first resize request, and a maximise and restore (WINDOW_ROWS). Then short
runs whose windows must keep their title bar on the screen (EXTRA_RUNS): an oversized
canvas, and a scale factor of 2. The scenario open-after-cancel (--scenario) cancels the
first open dialog and opens the model with Ctrl+O instead.

Without a window manager nothing turns a title-bar drag into a move or a double click into
a maximise: the move is then the request another program would send (xdotool windowmove),
and the maximise is the _NET_WM_STATE message a pager sends, which nobody answers. The
close is the request a window manager sends for the close button: a WM_DELETE_WINDOW client
message to the viewer window (XSendEvent through libX11).

Every wait is bounded and waits for a condition, never for a fixed time alone; the X server
and the manager go away on every path (they also die with this script). Exit status 77: a
tool is missing."""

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

SESSION_SECONDS = 150
START = time.monotonic()
TOOLS = ("Xvfb", "xdotool", "import", "identify", "xwininfo", "xprop")
SCREEN = (1280, 1024)
SMALL_SCREEN = (800, 600)  # smaller than the viewer's default outer size
CITATION = "OBJ Wireframe Viewer"  # the viewer's caption before a model

# Where each window must end, as its outer rectangle (x, y, width, height; frame and title
# bar included), after each action in turn. Each "must end" names a rule of END_RULES,
# computed from the row's argument, the rectangle before the action, the frame the manager
# announces in _NET_FRAME_EXTENTS (none without a manager) and the work area.
WINDOW_ROWS = [
    # window     action      argument     must end
    ("settings", "display", (293, 342), "centred on the work area"),
    ("settings", "drag", (70, 50), "moved by the drag, same size"),
    ("settings", "resize", (400, 380), "client area as asked plus the frame, same place"),
    ("settings", "maximise", None, "the work area"),
    ("settings", "restore", None, "as before the maximise"),
    ("viewer", "display", (900, 680), "centred on the work area"),
    ("viewer", "drag", (60, 40), "moved by the drag, same size"),
    ("viewer", "resize", (1000, 760), "client area as asked plus the frame, same place"),
    ("viewer", "maximise", None, "the work area"),
    ("viewer", "restore", None, "as before the maximise"),
]


def centred(size, area):
    return (area[0] + (area[2] - size[0]) // 2, area[1] + (area[3] - size[1]) // 2) + tuple(size)


END_RULES = {
    "centred on the work area": lambda arg, prev, frame, area, managed: centred(arg, area),
    "moved by the drag, same size":
        lambda arg, prev, frame, area, managed: (prev[0] + arg[0], prev[1] + arg[1]) + prev[2:],
    "client area as asked plus the frame, same place":
        lambda arg, prev, frame, area, managed:
            prev[:2] + (arg[0] + frame[0] + frame[1], arg[1] + frame[2] + frame[3]),
    # Nobody answers the request without a manager: the window stays as it was.
    "the work area": lambda arg, prev, frame, area, managed: area if managed else prev,
    "as before the maximise": None,  # the rectangle before the "maximise" row
}

# The picture of the unit cube at the default settings: its corners at x 122 and 777 and
# its top at y 34 of the paint box, when FitToWindow and Redraw see an outer size of
# 900 x 680. After a resize the picture keeps its size and is centred on the new
# (Width / 2, Height / 2) of the paint box.
CUBE_LEFT, CUBE_RIGHT, CUBE_TOP = 122, 777, 34

# Short runs after the session, with the model named on the command line: settings typed,
# environment, and what must hold.
EXTRA_RUNS = [
    # name, Edit4 and Edit5 typed (None: defaults), environment
    ("oversized canvas 100000 x 680", ("100000", "680"), {}),
    ("QT_SCALE_FACTOR=2", None, {"QT_SCALE_FACTOR": "2"}),
]

class Failure(Exception):
    pass


def log(message):
    print(f"[{time.monotonic() - START:5.1f}s] {message}", flush=True)


def time_left():
    return SESSION_SECONDS - (time.monotonic() - START)


def wait_for(what, probe, timeout, last=None):
    """probe's first true result; on time-out a Failure that shows last(), when given."""
    end = time.monotonic() + min(timeout, max(time_left(), 0))
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= end:
            seen = f" (last seen: {last()})" if last is not None else ""
            raise Failure(f"timed out waiting for {what}{seen}")
        time.sleep(0.1)


def die_with_parent():
    # The X server and the program end when this script ends, however it ends.
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start_xvfb(log_file, screen=SCREEN):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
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


def start_openbox(x, home, log_file):
    """openbox with its packaged configuration, up once the root names its check window."""
    os.makedirs(home, exist_ok=True)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(x.env, HOME=home),
                               stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                               preexec_fn=die_with_parent)
    wait_for("openbox to manage the screen",
             lambda: "window id" in x.root_property("_NET_SUPPORTING_WM_CHECK"), 15)
    return manager


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))


@X_ERROR_HANDLER
def note_x_error(_, error):
    # A window can go between finding it and sending it a message (a box that closes by
    # itself, a progress window at the end of its load); libX11's own handler would end this
    # script then. The error is logged, and what the message was for is checked as always.
    e = error.contents
    log(f"X error {e.error_code} of request {e.request_code} on 0x{e.resourceid:x}")
    return 0


def ignore_x_errors(x11):
    """Every connection this process opens with libX11 logs an X error instead of ending."""
    x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(note_x_error)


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

    def client_rect(self, wid):
        """The client window's place on the root and its size: (x, y, width, height)."""
        run = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True,
                             text=True, timeout=10)
        values = {}
        for line in run.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def root_property(self, name):
        return subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout

    def numbers(self, text):
        _, _, values = text.partition("=")
        return tuple(int(v) for v in values.replace(",", " ").split() if v.isdigit())

    def frame(self, wid):
        """_NET_FRAME_EXTENTS (left, right, top, bottom); none when no manager set them."""
        text = subprocess.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout
        values = self.numbers(text)
        return values if len(values) == 4 else (0, 0, 0, 0)

    def outer_rect(self, wid):
        """The window's outer rectangle: the client's grown by the manager's frame."""
        x, y, w, h = self.client_rect(wid)
        left, right, top, bottom = self.frame(wid)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def work_area(self):
        values = self.numbers(self.root_property("_NET_WORKAREA"))
        return values[:4] if len(values) >= 4 else (0, 0) + SCREEN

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

    def client_message(self, wid, message_type, data, to_root=False):
        """A 32-bit client message about window wid, sent to it or to the root (as a pager
        sends requests for the window manager)."""
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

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
        ignore_x_errors(x11)
        connection = x11.XOpenDisplay(self.display.encode())
        if not connection:
            raise Failure("cannot open the display for a client message")
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(connection, message_type.encode(), 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = (x11.XInternAtom(connection, value.encode(), 0)
                                     if isinstance(value, str) else value)
        target = x11.XDefaultRootWindow(connection) if to_root else int(wid)
        # SubstructureRedirect | SubstructureNotify for the root, as EWMH asks.
        mask = (1 << 20) | (1 << 19) if to_root else 0
        x11.XSendEvent(connection, target, 0, mask, ctypes.byref(event))
        x11.XFlush(connection)
        x11.XCloseDisplay(connection)

    def close_request(self, wid):
        """WM_DELETE_WINDOW, as a window manager sends it for the close button."""
        self.client_message(wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])


def dark_pixels(pixels):
    """Pixels of a wireframe line: the sixteen greys are 170 or darker."""
    return sum(1 for i in range(0, len(pixels) - 2, 3) if max(pixels[i:i + 3]) <= 200)


# The greys have equal channels: one channel of each pixel, 1 where it is a line's.
DARK = bytes(1 if value <= 200 else 0 for value in range(256))


def dark_box(width, height, pixels):
    """(left, right, top, bottom) of the line pixels, or None when there are none."""
    marks = pixels[0::3].translate(DARK)
    left, right, top, bottom = width, -1, None, None
    for row in range(height):
        line = marks[row * width:(row + 1) * width]
        first = line.find(1)
        if first < 0:
            continue
        left, right = min(left, first), max(right, line.rfind(1))
        top = row if top is None else top
        bottom = row
    return None if top is None else (left, right, top, bottom)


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


def start_program(args, x, program_log, extra_env=None, model=None, arguments=None):
    """The program; with a model, the viewer loads it without the open dialog. arguments:
    the whole argument list instead."""
    env = dict(x.env)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "LANGUAGE", "LC_NUMERIC",
                 "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"):
        env.pop(name, None)
    env.update(QT_QPA_PLATFORM="xcb", LC_ALL="C", HOME=args.work,
               XDG_CONFIG_HOME=os.path.join(args.work, "config"),
               XDG_RUNTIME_DIR=os.path.join(args.work, "runtime"))
    env.update(extra_env or {})
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    command = [args.program] + (arguments if arguments is not None else [model] if model else [])
    return subprocess.Popen(command, cwd=args.work, env=env, stdin=subprocess.DEVNULL,
                            stdout=program_log, stderr=program_log, preexec_fn=die_with_parent)


def near(actual, expected, tolerance):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


class Windows:
    """The user's actions on a top-level window, by real input where a manager takes it."""

    def __init__(self, x, managed):
        self.x = x
        self.managed = managed

    def title_point(self, wid):
        """A point on the visible part of the title bar, clear of its buttons."""
        ox, oy, _, _ = self.x.outer_rect(wid)
        top = self.x.frame(wid)[2]
        return max(ox, 0) + 60, oy + top // 2

    def drag(self, wid, dx, dy):
        if not self.managed:
            cx, cy, _, _ = self.x.client_rect(wid)
            self.x.xdotool("windowmove", wid, cx + dx, cy + dy)
            return
        px, py = self.title_point(wid)
        self.x.xdotool("mousemove", px, py)
        self.x.xdotool("mousedown", 1)
        for step in range(1, 11):
            self.x.xdotool("mousemove", px + dx * step // 10, py + dy * step // 10)
        # The manager moves the window with the pointer; the button goes up once it is there.
        target = (self.start[0] + dx, self.start[1] + dy)
        wait_for(f"the dragged window to reach {target}",
                 lambda: self.x.outer_rect(wid)[:2] == target, 5,
                 lambda: self.x.outer_rect(wid))
        self.x.xdotool("mouseup", 1)

    def toggle_maximised(self, wid, maximise):
        if not self.managed:
            # What a pager sends; without a manager nobody answers it.
            self.x.client_message(wid, "_NET_WM_STATE",
                                  [1 if maximise else 0, "_NET_WM_STATE_MAXIMIZED_HORZ",
                                   "_NET_WM_STATE_MAXIMIZED_VERT", 1], to_root=True)
            return
        px, py = self.title_point(wid)
        self.x.xdotool("mousemove", px, py)
        self.x.xdotool("click", "--repeat", 2, "--delay", 80, 1)

    def act(self, wid, action, argument):
        self.start = self.x.outer_rect(wid)
        if action == "drag":
            self.drag(wid, *argument)
        elif action == "resize":
            self.x.xdotool("windowsize", wid, *argument)
        elif action in ("maximise", "restore"):
            self.toggle_maximised(wid, action == "maximise")


def check_window_rows(x, windows, name, wid, on_row=None):
    """Runs the rows of one window; on_row(action, rect) checks more after each."""
    area = x.work_area()
    frame = x.frame(wid)
    previous = before_maximise = None
    for window, action, argument, must_end in WINDOW_ROWS:
        if window != name:
            continue
        if action != "display":
            windows.act(wid, action, argument)
        if action == "maximise":
            before_maximise = previous
        rule = END_RULES[must_end]
        expected = (before_maximise if rule is None
                    else rule(argument, previous, frame, area, windows.managed))
        what = f"the {name} window after '{action}' to be {must_end} {expected}"
        # A first display may round a centre either way; a rectangle the user made is exact.
        tolerance = 1 if action == "display" else 0
        if action == "display":
            # Right as soon as it is displayed: the size and place are set before the map,
            # and a manager that answers the frame request needs no correction afterwards.
            if not near(x.outer_rect(wid), expected, tolerance):
                raise Failure(f"at its first display the {name} window is {x.outer_rect(wid)},"
                              f" not {must_end} {expected}")
        wait_for(what, lambda: near(x.outer_rect(wid), expected, tolerance), 10,
                 lambda: x.outer_rect(wid))
        if action != "display":
            # Nothing undoes it a little later either (the first move or resize once snapped
            # back when the program noticed the frame).
            time.sleep(0.5)
            if not near(x.outer_rect(wid), expected, tolerance):
                raise Failure(f"the {name} window left {expected} after '{action}': "
                              f"{x.outer_rect(wid)}")
        previous = x.outer_rect(wid)
        log(f"{name}: {action}: outer {previous} (frame {frame})")
        if on_row is not None:
            on_row(action, previous)


def check_desktop_identity(x, wid):
    """The window names its desktop entry and shows the program's icon (data/project1.svg):
    in its 64 x 64 picture the front face's left edge is black and the face inside white."""
    run = subprocess.run(["xprop", "-id", str(wid), "-notype", "-f", "_NET_WM_ICON", "32c",
                          "_NET_WM_ICON", "_KDE_NET_WM_DESKTOP_FILE"], env=x.env,
                         capture_output=True, text=True, timeout=10).stdout
    if '_KDE_NET_WM_DESKTOP_FILE = "project1"' not in run:
        raise Failure(f"the window names no desktop file project1: {run[-200:]!r}")
    icon_line = next((line for line in run.splitlines() if line.startswith("_NET_WM_ICON")), "")
    values = [int(v) for v in icon_line.partition("=")[2].replace(",", " ").split()]
    pictures, position = {}, 0
    while position + 2 <= len(values):
        width, height = values[position], values[position + 1]
        pictures[(width, height)] = values[position + 2:position + 2 + width * height]
        position += 2 + width * height
    picture = pictures.get((64, 64))
    if picture is None:
        raise Failure(f"the window icon has no 64 x 64 picture (sizes {sorted(pictures)})")

    def grey(px, py):
        argb = picture[py * 64 + px]
        return argb >> 24, max((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)

    edge, inside = grey(14, 38), grey(32, 32)
    if not (edge[0] > 200 and edge[1] < 64 and inside[0] > 200 and inside[1] > 230):
        raise Failure(f"the window icon is not the program's (edge {edge}, inside {inside})")


def paint_box(x, viewer):
    cx, cy, cw, ch = x.client_rect(viewer)
    return cx, cy, cw - 14, ch - 29


def check_cube_centred(x, viewer, outer, action):
    """The cube drawn for the outer size W x H: at the default settings' zoom, centred on
    (W / 2, H / 2) of the paint box; after the first display exactly where the outer size
    of 900 x 680 puts it."""
    w, h = outer[2], outer[3]
    shift_x, shift_y = (w - 900) / 2, (h - 680) / 2
    expected = (CUBE_LEFT + shift_x, CUBE_RIGHT + shift_x, CUBE_TOP + shift_y)
    box = paint_box(x, viewer)

    def found():
        width, height, pixels = x.screenshot(*box)
        return dark_box(width, height, pixels)

    def placed():
        edges = found()
        return edges is not None and near(edges[:3], expected, 1)

    wait_for(f"the cube drawn for the outer size {w} x {h} after '{action}' "
             f"(left, right, top {expected})", placed, 10, found)


def type_into_dialog(x, title, dialog, text):
    """Types a path into a file dialog's name field and confirms it. Alt+N puts the focus
    in the name field with its text selected; should the keys arrive before the dialog
    takes them (once seen under load), they are typed again."""
    for attempt in range(3):
        x.xdotool("key", "alt+n")
        x.type_and_enter(text)
        try:
            wait_for(f"the dialog '{title}' to close", lambda: dialog not in x.windows(title), 5)
            return
        except Failure:
            log(f"the dialog '{title}' is still open; typing again")
    raise Failure(f"the dialog '{title}' took no path")


def focus_dialog(x, dialog, managed):
    """The pointer over the dialog, and the dialog has the keyboard focus before a key is
    sent: the manager gives it once it has framed the window, and without one the toolkit
    takes it when it activates the dialog. (Keys sent before that went to the window under
    the pointer, and a name typed then lost its first letters.)"""
    dx, dy, dw, dh = x.client_rect(dialog)
    x.xdotool("mousemove", dx + dw // 2, dy + 20)
    wait_for("the dialog to have the keyboard focus",
             lambda: x.xdotool("getwindowfocus").strip() == dialog, 10,
             lambda: x.xdotool("getwindowfocus").strip())


def framed_rect(x, wid, managed):
    """The outer rectangle once the manager has framed the window (at once without one)."""
    return wait_for("the window's frame", lambda: managed == (x.frame(wid) != (0,) * 4)
                    and x.outer_rect(wid), 10)


def check_centred_over(x, what, dialog, parent, managed):
    """The dialog is centred over its parent window, which it fits in."""
    rect, parent_rect = framed_rect(x, dialog, managed), x.outer_rect(parent)
    over = (parent_rect[0] + (parent_rect[2] - rect[2]) // 2,
            parent_rect[1] + (parent_rect[3] - rect[3]) // 2)
    if not near(rect[:2], over, 1):
        raise Failure(f"{what} is at {rect}, not centred over the viewer {parent_rect}")


def open_model(x, args, managed, check_centred=False):
    """Presses OK in the settings window and types the model's path into the open dialog;
    returns the viewer window."""
    settings = x.windows("OBJ Wireframe Viewer")[0]
    sx, sy, _, _ = x.client_rect(settings)
    x.click(sx + 56 + 37, sy + 272 + 12)
    dialog = wait_for("the open dialog", lambda: x.windows("Open"), 10)[0]
    if check_centred:
        # The viewer is not displayed yet: the dialog is centred on the screen.
        rect = framed_rect(x, dialog, managed)
        if not near(rect, centred(rect[2:], x.work_area()), 1):
            raise Failure(f"the open dialog is at {rect}, not centred on the screen")
    focus_dialog(x, dialog, managed)
    type_into_dialog(x, "Open", dialog, args.model)
    return wait_for("the viewer window", lambda: x.viewers_of(args.model), 15)[0]


def run_session(args, x, program, managed):
    windows = Windows(x, managed)
    log("waiting for the settings window")
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    check_desktop_identity(x, settings)
    check_window_rows(x, windows, "settings", settings)

    log("pressing OK; typing the model's path into the open dialog")
    viewer = open_model(x, args, managed, check_centred=True)
    if x.windows("OBJ Wireframe Viewer"):
        raise Failure("the settings window is still shown")
    check_desktop_identity(x, viewer)

    def picture_follows(action, outer):
        if action in ("display", "resize", "maximise", "restore"):
            check_cube_centred(x, viewer, outer, action)

    check_window_rows(x, windows, "viewer", viewer, picture_follows)
    box = paint_box(x, viewer)

    def drawn():
        _, _, pixels = x.screenshot(*box)
        return pixels if dark_pixels(pixels) > 300 else None

    loaded = wait_for("the model on the screen", drawn, 10)
    log(f"model drawn: {dark_pixels(loaded)} dark pixels in the paint box")

    log("dragging the model")
    cx, cy = box[0] + box[2] // 2, box[1] + box[3] // 2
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
    vx, vy, vw, vh = x.client_rect(viewer)
    x.click(vx + vw // 2, vy + vh - 9)
    save_dialog = wait_for("the save dialog", lambda: x.windows("Save 3D image as"), 10)[0]
    check_centred_over(x, "the save dialog", save_dialog, viewer, managed)
    # The dialog opens in the program's working folder, the session's work folder, so the
    # name alone names the target (the dialog adds .bmp). A whole path typed in went wrong
    # under some work folders (/tmp/x/...): the dialog entered a folder while the keys were
    # still coming and kept only the rest.
    saved = os.path.join(args.work, "picture.bmp")
    focus_dialog(x, save_dialog, managed)
    type_into_dialog(x, "Save 3D image as", save_dialog, "picture")
    expected_bytes = 54 + box[2] * box[3] * 4
    wait_for("the saved picture", lambda: os.path.exists(saved)
             and os.path.getsize(saved) == expected_bytes, 10,
             lambda: "files " + ", ".join(sorted(os.listdir(args.work))))
    identified = subprocess.run(["identify", "-format", "%m %w %h", saved], capture_output=True,
                                text=True, timeout=15).stdout.strip()
    # BMP3: ImageMagick's name for the layout with the 40-byte information header.
    if identified != f"BMP3 {box[2]} {box[3]}":
        raise Failure(f"identify says {identified!r}, expected 'BMP3 {box[2]} {box[3]}'")
    after_save = x.screenshot(*box)[2]
    if dark_pixels(after_save) < dark_pixels(shown) // 2:
        raise Failure("the picture left the screen after the save")
    log(f"saved {saved}: {identified}")
    close_and_wait(x, viewer, program)


def close_and_wait(x, viewer, program):
    log("closing the viewer")
    x.close_request(viewer)
    try:
        status = program.wait(timeout=min(10, max(time_left(), 1)))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the viewer was closed")
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    log("the program ended with status 0")


def caption_on_screen(x, wid):
    """The title bar's left end lies on the work area: the window can be moved and closed."""
    area = x.work_area()
    ox, oy, ow, oh = x.outer_rect(wid)
    top = x.frame(wid)[2]
    return (area[0] <= ox < area[0] + area[2] and area[1] <= oy
            and oy + top <= area[1] + area[3])


def run_extra(args, x, program, managed, typed, env):
    scale = int(env.get("QT_SCALE_FACTOR", "1"))
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    area = x.work_area()
    expected = centred((293 * scale, 342 * scale), area)
    # Logical sizes: the frame is in device pixels, so at a scale factor the outer size
    # comes out within a pixel or two.
    wait_for(f"the settings window at {expected}",
             lambda: near(x.outer_rect(settings), expected, 2 * scale - 1), 10,
             lambda: x.outer_rect(settings))
    if typed is not None:
        sx, sy, _, _ = x.client_rect(settings)
        for top, text in ((192, typed[0]), (240, typed[1])):
            x.click(sx + (56 + 20) * scale, sy + (top + 10) * scale)
            x.xdotool("key", "ctrl+a")
            x.xdotool("type", "--delay", 5, text)
    sx, sy, _, _ = x.client_rect(settings)
    x.click(sx + (56 + 37) * scale, sy + (272 + 12) * scale)
    viewer = wait_for("the viewer window", lambda: x.viewers_of(args.model), 15)[0]
    wait_for("the viewer's title bar on the screen", lambda: caption_on_screen(x, viewer),
             10, lambda: x.outer_rect(viewer))
    outer = x.outer_rect(viewer)
    # Too wide for the screen: it starts at the work area's left edge.
    if not area[0] <= outer[0] <= area[0] + scale - 1:
        raise Failure(f"the viewer {outer} does not start at the work area's left edge")
    if typed is not None:
        # The client area as wide as its limit allows, 8192 pixels, plus the frame.
        frame = x.frame(viewer)
        width = min(int(typed[0]), 8192) + frame[0] + frame[1]
        if outer[2] != width:
            raise Failure(f"the viewer {outer} is not {width} wide")
    log(f"viewer: outer {outer}, title bar on the screen")
    if managed:
        Windows(x, managed).act(viewer, "maximise", None)
        wait_for("the maximised viewer to fill the work area",
                 lambda: near(x.outer_rect(viewer), area, 0), 10, lambda: x.outer_rect(viewer))
        log(f"viewer: maximised to {x.outer_rect(viewer)}")
    close_and_wait(x, viewer, program)


def run_open_after_cancel(args, x, program, managed):
    """Cancel the first open dialog, then Ctrl+O, type the model's path: the model is drawn
    and the caption names it. The Ctrl+O dialog and the F1 box open centred over the viewer."""
    log("waiting for the settings window")
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    sx, sy, _, _ = x.client_rect(settings)
    x.click(sx + 56 + 37, sy + 272 + 12)

    log("cancelling the open dialog")
    dialog = wait_for("the open dialog", lambda: x.windows("Open"), 10)[0]
    focus_dialog(x, dialog, managed)
    x.xdotool("key", "Escape")
    viewer = wait_for("the empty viewer", lambda: x.windows(CITATION), 15)[0]
    wait_for("the open dialog to close", lambda: not x.windows("Open"), 10)
    box = paint_box(x, viewer)
    if dark_pixels(x.screenshot(*box)[2]) > 0:
        raise Failure("the viewer is not empty after the cancelled dialog")

    log("Ctrl+O and the model's path")
    x.xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2)
    if managed:
        wait_for("the viewer to have the keyboard focus",
                 lambda: x.xdotool("getwindowfocus").strip() == viewer, 10)
    x.xdotool("key", "ctrl+o")
    dialog = wait_for("the open dialog of Ctrl+O", lambda: x.windows("Open"), 10)[0]
    check_centred_over(x, "the open dialog of Ctrl+O", dialog, viewer, managed)
    focus_dialog(x, dialog, managed)
    type_into_dialog(x, "Open", dialog, args.model)

    def drawn():
        _, _, pixels = x.screenshot(*box)
        return pixels if dark_pixels(pixels) > 300 else None

    pixels = wait_for("the model on the screen", drawn, 10)
    named = wait_for("the caption naming the model", lambda: x.viewers_of(args.model), 10)
    if named[0] != viewer:
        raise Failure("another window names the model")
    log(f"model drawn: {dark_pixels(pixels)} dark pixels; the caption names it")

    log("F1: the list of mouse and keys")
    if managed:
        wait_for("the viewer to have the keyboard focus again",
                 lambda: x.xdotool("getwindowfocus").strip() == viewer, 10)
    x.xdotool("key", "F1")
    bindings = wait_for("the box of mouse and keys", lambda: x.windows("Mouse and keys"), 10)[0]
    check_centred_over(x, "the box of mouse and keys", bindings, viewer, managed)
    focus_dialog(x, bindings, managed)
    x.xdotool("key", "Return")
    wait_for("the box of mouse and keys to close", lambda: not x.windows("Mouse and keys"), 10)
    close_and_wait(x, viewer, program)


def desktop_exec(model):
    """The arguments of the desktop entry's Exec line (data/project1.desktop) for a model."""
    entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                         "project1.desktop")
    with open(entry) as text:
        line = next(line for line in text if line.startswith("Exec="))
    words = line[len("Exec="):].split()
    if words[0] != "Project1":
        raise Failure(f"the desktop entry runs {words[0]}, not Project1")
    return [model if word == "%f" else word for word in words[1:]]


def render_like(args, width, height, model, view="see-through"):
    """What --render draws in that view for a window of that outer size, as RGB bytes."""
    out = os.path.join(args.work, "render.ppm")
    bmp = os.path.join(args.work, "render.bmp")
    subprocess.run([args.program, "--render", bmp, "--full-obj", "--view", view, "--width",
                    str(width), "--height", str(height), model], check=True, timeout=30)
    subprocess.run(["convert", bmp, "-depth", "8", "ppm:" + out], check=True, timeout=30)
    with open(out, "rb") as ppm:
        data = ppm.read()
    # P6 WIDTH HEIGHT 255, then the pixels.
    header = data.split(maxsplit=4)
    return data[len(data) - int(header[1]) * int(header[2]) * 3:]


def check_box_over(x, what, parent, managed):
    """An error box (the program's title) opens centred over parent; Return closes it."""
    box = wait_for(f"the error box of {what}", lambda: x.windows("Project1"), 10)[0]
    check_centred_over(x, f"the error box of {what}", box, parent, managed)
    focus_dialog(x, box, managed)
    x.xdotool("key", "Return")
    wait_for(f"the error box of {what} to close", lambda: not x.windows("Project1"), 10)
    log(f"the error box of {what} opened centred over the viewer")


def run_desktop(args, x, program, managed):
    """Started as the desktop entry starts it (Project1 --desktop MODEL): the viewer opens at
    once, no settings window, in hidden lines; the picture is --render's for the window's
    client size, so nothing of the fitted model is hidden under a manager's frame; a press
    turns nothing, a drag turns and zooms nothing, a click zooms in. Error boxes of Ctrl+O and F5 open over
    the viewer."""
    viewer = wait_for("the viewer window", lambda: x.viewers_of(args.model), 15)[0]
    if x.windows("OBJ Wireframe Viewer"):
        raise Failure("the settings window shows in desktop mode")
    framed_rect(x, viewer, managed)
    _, _, cw, ch = x.client_rect(viewer)
    box = paint_box(x, viewer)
    expected = render_like(args, cw, ch, args.model, "hidden-lines")  # desktop mode's view

    def shown():
        return x.screenshot(*box)[2]

    wait_for("the picture of a window of the client's size", lambda: shown() == expected, 10,
             lambda: dark_box(box[2], box[3], shown()))
    edges = dark_box(box[2], box[3], shown())
    if edges is None or edges[0] <= 0 or edges[1] >= box[2] - 1 or edges[2] <= 0 or \
            edges[3] >= box[3] - 1:
        raise Failure(f"the fitted model {edges} touches the paint box's edge {box[2:]}")
    log(f"client {cw} x {ch}: the picture is --render's, the model within {edges}")

    cx, cy = box[0] + box[2] // 2, box[1] + box[3] // 2
    x.xdotool("mousemove", cx, cy)
    before = shown()
    x.xdotool("mousedown", 1)
    time.sleep(0.5)
    if shown() != before:
        raise Failure("a press turned the model")
    x.xdotool("mousemove", cx + 60, cy + 30)
    turned = wait_for("the drag to turn the model", lambda: shown() != before and shown(), 10)
    x.xdotool("mouseup", 1)
    time.sleep(0.5)
    if shown() != turned:
        raise Failure("the release after a drag changed the picture (a zoom)")
    width = dark_box(box[2], box[3], turned)
    x.xdotool("click", 1)
    wait_for("the click to zoom in", lambda: (dark_box(box[2], box[3], shown())[1] -
                                             dark_box(box[2], box[3], shown())[0]) >
             1.2 * (width[1] - width[0]), 10, lambda: dark_box(box[2], box[3], shown()))
    log("a press turned nothing, a drag turned without zooming, a click zoomed in")

    # A click on a scroll bar's arrow gives the bar the keyboard focus; the window's keys
    # still act (the bar keeps only its own): F5 gives the fresh load's picture again.
    vx, vy, _, _ = x.client_rect(viewer)
    zoomed = shown()
    x.click(vx + cw - 14 - 4, vy + ch - 29 + 6)
    wait_for("the arrow click to pan", lambda: shown() != zoomed, 10)
    x.xdotool("key", "F5")
    wait_for("F5 to load the model again while the bar has the focus",
             lambda: shown() == expected, 10, lambda: dark_box(box[2], box[3], shown()))
    log("after a click on a scroll bar, F5 still loaded the model again")

    log("Ctrl+O of a file that is not there, and F5 of a broken model")
    broken = os.path.join(args.work, "broken.obj")
    with open(broken, "w") as text:
        text.write("v 0 0 0\nv 1 q 0\n")
    if managed:
        wait_for("the viewer to have the keyboard focus",
                 lambda: x.xdotool("getwindowfocus").strip() == viewer, 10)
    x.xdotool("key", "ctrl+o")
    dialog = wait_for("the open dialog of Ctrl+O", lambda: x.windows("Open"), 10)[0]
    focus_dialog(x, dialog, managed)
    type_into_dialog(x, "Open", dialog, broken)
    check_box_over(x, "a load by Ctrl+O", viewer, managed)
    if managed:
        wait_for("the viewer to have the keyboard focus again",
                 lambda: x.xdotool("getwindowfocus").strip() == viewer, 10)
    x.xdotool("key", "F5")
    check_box_over(x, "F5", viewer, managed)
    close_and_wait(x, viewer, program)


def missing_model(args):
    return os.path.join(os.path.dirname(args.model), "absent.obj")


def run_desktop_start_failure(args, x, program, managed):
    """Started on a model that is not there: the error box of the start-up load opens where
    the viewer then appears. The screen is smaller than the viewer, which then starts at its top left
    corner: the screen's centre is not the viewer's."""
    box = wait_for("the error box of the start-up load", lambda: x.windows("Project1"), 15)[0]
    rect = framed_rect(x, box, managed)
    focus_dialog(x, box, managed)
    x.xdotool("key", "Return")
    viewer = wait_for("the viewer", lambda: x.viewers_of(missing_model(args)), 15)[0]
    parent = framed_rect(x, viewer, managed)
    over = (parent[0] + (parent[2] - rect[2]) // 2, parent[1] + (parent[3] - rect[3]) // 2)
    if not near(rect[:2], over, 1):
        raise Failure(f"the start-up error box was at {rect}, not over the viewer {parent}")
    log("the start-up error box opened over the viewer's place")
    close_and_wait(x, viewer, program)


# Each scenario: its run, the short runs after it, and the program's arguments (None: none).
SCENARIOS = {"session": (run_session, EXTRA_RUNS, None),
             "open-after-cancel": (run_open_after_cancel, [], None),
             "desktop": (run_desktop, [], lambda args: desktop_exec(args.model)),
             "desktop-start-failure": (run_desktop_start_failure, [],
                                lambda args: ["--desktop", missing_model(args)])}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--window-manager", choices=("none", "openbox"), default="none")
    parser.add_argument("--scenario", choices=sorted(SCENARIOS), default="session")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)
    args.model = os.path.abspath(args.model)
    managed = args.window_manager != "none"

    tools = TOOLS + (("openbox",) if managed else ())
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        return 77

    def session(x, program_log, started):
        scenario, extra_runs, arguments = SCENARIOS[args.scenario]
        program = started(start_program(args, x, program_log,
                                        arguments=arguments(args) if arguments else None))
        scenario(args, x, program, managed)
        for name, typed, env in extra_runs:
            log(f"--- {name}")
            stop(program, "the program")
            program = started(start_program(args, x, program_log, env, args.model))
            run_extra(args, x, program, managed, typed, env)

    screen = SMALL_SCREEN if args.scenario == "desktop-start-failure" else SCREEN
    return on_virtual_display(args, managed, session, screen)


def on_virtual_display(args, managed, session, screen=SCREEN):
    """Runs session(x, program_log, started) on a fresh Xvfb of that screen size, under
    openbox when managed, in a fresh args.work; started(program) returns the program and has
    it stopped at the end. 0 when the session ends; 1 on a Failure, with the screen kept and
    the program's output printed."""
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    server_log = open(os.path.join(args.work, "xvfb.log"), "w")
    manager_log = open(os.path.join(args.work, "window-manager.log"), "w")
    program_log_path = os.path.join(args.work, "project1.log")
    program_log = open(program_log_path, "w")
    server = manager = None
    programs = []

    def started(program):
        programs.append(program)
        return program

    try:
        server, display = start_xvfb(server_log, screen)
        x = XSession(display)
        log(f"Xvfb on {display}")
        if managed:
            manager = start_openbox(x, os.path.join(args.work, "wm-home"), manager_log)
            log("openbox manages the screen")
        session(x, program_log, started)
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        if server is not None and server.poll() is None:
            # What was on the screen, for a person to look at.
            shot = os.path.join(args.work, "failure.png")
            subprocess.run(["import", "-silent", "-window", "root", shot], env=x.env,
                           capture_output=True, timeout=15)
            titles = x.xdotool("search", "--onlyvisible", "--name", ".")
            names = [x.xdotool("getwindowname", wid).strip() for wid in titles.split()]
            print(f"visible windows: {names}; the screen is in {shot}")
        program_log.flush()
        with open(program_log_path) as text:
            print("--- program output ---\n" + text.read())
        return 1
    finally:
        for program in programs:
            stop(program, "the program")
        stop(manager, "openbox")
        stop(server, "Xvfb")
        for log_file in (server_log, manager_log, program_log):
            log_file.close()


if __name__ == "__main__":
    sys.exit(main())
