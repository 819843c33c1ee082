#!/usr/bin/env python3
"""A soak run: the viewer under a virtual X server and openbox, driven for a while by random
real X input (XTEST, through xdotool) from a fixed seed that the run prints: left drags,
clicks, right and middle clicks, the wheel, the keys of the F1 list, clicks on the scroll
bars, resizes, maximise and restore, Ctrl+O of good and bad models, drops of them, and F5 on
a model that another process rewrites all the time.

It fails when the program ends before it is asked to, when its window does not answer the
window manager's ping (_NET_WM_PING) for 2 s, or when its resident memory after the run is
more than 10 % above where it was after the first load of the run (before it, each kind of
dialog and box is opened once: Qt builds what they need once per process). At the end it prints the events it
sent, the longest time a ping waited for its answer, and the memory before and after.

Every wait is bounded; the X server, the manager, the writer and the program go away on
every path. Exit status 77: a tool is missing."""

import argparse
import ctypes
import ctypes.util
import os
import random
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_session as vs  # noqa: E402  (the session's X helpers)

TOOLS = ("Xvfb", "xdotool", "xwininfo", "xprop", "openbox")
DEFAULT_SEED = 34
UNANSWERED_LIMIT = 2.0  # seconds a ping may wait for its answer
MEMORY_LIMIT = 1.10  # resident memory after the run, against after the first load
PICTURE = (14, 29)  # the picture's margins: the client less these is the paint box


class Failure(Exception):
    pass


def log(message):
    vs.log(message)


# -- the models ----------------------------------------------------------------------------

def grid_model(side, height):
    lines = [f"v {x} {y} {height * ((x * y) % 13)}" for y in range(side) for x in range(side)]
    for y in range(side - 1):
        for x in range(side - 1):
            a = y * side + x + 1
            lines.append(f"f {a} {a + 1} {a + side + 1} {a + side}")
    return "\n".join(lines) + "\n"


def write_models(work, side):
    models = {
        "large": grid_model(side, 1),
        "cube": "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n",
        "bad": "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3\n",
        "empty": "",
        "live": grid_model(side // 2, 2),
    }
    paths = {}
    for name, text in models.items():
        paths[name] = os.path.join(work, f"{name}.obj")
        with open(paths[name], "w") as out:
            out.write(text)
    paths["missing"] = os.path.join(work, "missing.obj")
    return paths, (models["live"], grid_model(side // 3, 3))


class Rewriter(threading.Thread):
    """Rewrites live.obj all the time as editors and exporters do: cut and written again in
    pieces, or written beside it and renamed over it."""

    def __init__(self, path, versions, seed):
        super().__init__(daemon=True)
        self.path, self.versions = path, versions
        self.random = random.Random(seed + 1)
        self.stopping = threading.Event()
        self.rewrites = 0

    def run(self):
        while not self.stopping.is_set():
            text = self.versions[self.rewrites % 2].encode()
            if self.random.random() < 0.5:
                with open(self.path, "r+b") as out:
                    out.truncate(0)
                    for start in range(0, len(text), len(text) // 3 + 1):
                        out.write(text[start:start + len(text) // 3 + 1])
                        out.flush()
                        self.stopping.wait(0.01)
            else:
                fresh = self.path + ".new"
                with open(fresh, "wb") as out:
                    out.write(text)
                os.replace(fresh, self.path)
            self.rewrites += 1
            self.stopping.wait(self.random.uniform(0.02, 0.2))


# -- X: pings and drops ----------------------------------------------------------------------

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def load_x11():
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    vs.ignore_x_errors(x11)
    return x11


class Pinger(threading.Thread):
    """Sends the window manager's ping to the viewer every quarter second and times the
    answers, which the client sends to the root window. Longest: the longest any ping
    waited, answered or not."""

    def __init__(self, display, window):
        super().__init__(daemon=True)
        self.x11 = load_x11()
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise Failure("cannot open the display for pings")
        self.window = int(window)
        self.root = self.x11.XDefaultRootWindow(self.connection)
        self.protocols = self.x11.XInternAtom(self.connection, b"WM_PROTOCOLS", 0)
        self.ping = self.x11.XInternAtom(self.connection, b"_NET_WM_PING", 0)
        # Clients answer with StructureNotify or SubstructureNotify on the root.
        self.x11.XSelectInput(self.connection, self.root, (1 << 17) | (1 << 19))
        self.stopping = threading.Event()
        self.waiting = {}  # stamp -> monotonic time sent
        self.longest = 0.0
        self.sent = self.answered = 0
        self.lock = threading.Lock()

    def send(self):
        stamp = (self.sent + 1) & 0x7FFFFFFF
        event = XEvent()
        event.xclient.type = 33
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping
        event.xclient.data[1] = stamp
        event.xclient.data[2] = self.window
        with self.lock:
            self.waiting[stamp] = time.monotonic()
            self.sent += 1
        self.x11.XSendEvent(self.connection, self.window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.connection)

    def receive(self):
        event = XEvent()
        while self.x11.XPending(self.connection):
            self.x11.XNextEvent(self.connection, ctypes.byref(event))
            message = event.xclient
            if event.type == 33 and message.data[0] == self.ping:
                with self.lock:
                    sent = self.waiting.pop(message.data[1] & 0x7FFFFFFF, None)
                    if sent is not None:
                        self.answered += 1
                        self.longest = max(self.longest, time.monotonic() - sent)

    def oldest_wait(self):
        with self.lock:
            return max((time.monotonic() - t for t in self.waiting.values()), default=0.0)

    def run(self):
        next_ping = 0.0
        while not self.stopping.is_set():
            if time.monotonic() >= next_ping:
                self.send()
                next_ping = time.monotonic() + 0.25
            self.receive()
            with self.lock:
                self.longest = max(self.longest, max(
                    (time.monotonic() - t for t in self.waiting.values()), default=0.0))
            self.stopping.wait(0.01)

    def finish(self):
        """Waits a moment for the last answers, then stops."""
        end = time.monotonic() + UNANSWERED_LIMIT
        while self.waiting and time.monotonic() < end:
            time.sleep(0.05)
        self.stopping.set()
        self.join(5)
        self.x11.XCloseDisplay(self.connection)


# Xlib's default error handler ends the process: a box that closed a moment before a message
# to it (BadWindow) would end the run. Errors are only noted here.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, error: 0)


def ignore_x_errors():
    x11 = load_x11()
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler(ctypes.cast(X_ERROR_HANDLER, ctypes.c_void_p))


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# -- the run ---------------------------------------------------------------------------------

class Soak:
    def __init__(self, args, x, program, paths):
        self.args, self.x, self.program, self.paths = args, x, program, paths
        self.random = random.Random(args.seed)
        self.events = 0
        self.viewer = None
        self.exports = 0
        self.actions = {}

    def alive(self):
        if self.program.poll() is not None:
            raise Failure(f"the program ended by itself (status {self.program.returncode})")

    def xdotool(self, *args):
        self.events += 1
        return self.quiet(*args)

    def quiet(self, *args):
        """xdotool without counting an event; a call that hangs is given up."""
        try:
            return self.x.xdotool(*args)
        except subprocess.TimeoutExpired:
            log(f"xdotool {' '.join(map(str, args))} timed out")
            return ""

    def windows(self):
        """The program's visible windows."""
        found = self.quiet("search", "--onlyvisible", "--pid", self.program.pid).split()
        return found

    def others(self):
        return [w for w in self.windows() if w != self.viewer]

    def activate_viewer(self):
        self.quiet("windowactivate", self.viewer)
        time.sleep(0.05)

    def geometry(self):
        return self.x.client_rect(self.viewer)

    def point_on_picture(self):
        x, y, w, h = self.geometry()
        return (x + self.random.randint(5, max(w - PICTURE[0] - 5, 6)),
                y + self.random.randint(5, max(h - PICTURE[1] - 5, 6)))

    def dismiss_others(self, patience=5):
        """Closes what the actions opened (file dialogs, message boxes, the F1 box) as their
        close buttons do."""
        end = time.monotonic() + patience
        while time.monotonic() < end:
            self.alive()
            others = self.others()
            if not others:
                return
            for wid in others:
                self.events += 1
                self.x.close_request(wid)
            time.sleep(0.2)
        if self.others():
            names = [self.quiet("getwindowname", w).strip() for w in self.others()]
            raise Failure(f"windows stayed open: {names}")

    def wait_dialog(self):
        try:
            return vs.wait_for("a dialog", lambda: self.others(), 5)[0]
        except vs.Failure:
            return None

    def type_path(self, path):
        dialog = self.wait_dialog()
        if dialog is None:
            return
        self.quiet("windowactivate", dialog)
        self.quiet("windowfocus", dialog)
        time.sleep(0.1)
        self.xdotool("key", "alt+n")
        self.xdotool("type", "--delay", 2, path)
        self.xdotool("key", "Return")
        time.sleep(0.3)

    # The actions, each one random input of one kind.
    def drag(self):
        x0, y0 = self.point_on_picture()
        self.xdotool("mousemove", x0, y0)
        self.xdotool("mousedown", 1)
        for _ in range(self.random.randint(2, 6)):
            x1, y1 = self.point_on_picture()
            self.xdotool("mousemove", x1, y1)
        if self.random.random() < 0.2:
            self.xdotool("key", "Escape")
        self.xdotool("mouseup", 1)

    def click(self):
        px, py = self.point_on_picture()
        self.xdotool("mousemove", px, py)
        self.xdotool("click", self.random.choice((1, 1, 2, 3)))

    def wheel(self):
        px, py = self.point_on_picture()
        self.xdotool("mousemove", px, py)
        self.xdotool("click", "--repeat", self.random.randint(1, 3), self.random.choice((4, 5)))

    def key(self, key=None):
        self.activate_viewer()
        key = key or self.random.choice(("Home", "plus", "minus", "KP_Add", "KP_Subtract", "F1",
                                         "F5", "Escape", "Tab"))
        self.xdotool("key", key)
        if key == "F1":
            self.wait_dialog()
        self.dismiss_others()

    def scroll_bar(self):
        x, y, w, h = self.geometry()
        if self.random.random() < 0.5:
            at = (x + self.random.randint(2, max(w - 3, 3)), y + h - PICTURE[1] + 5)
        else:
            at = (x + w - PICTURE[0] + 6, y + self.random.randint(2, max(h - PICTURE[1] - 2, 3)))
        self.xdotool("mousemove", *at)
        self.xdotool("click", 1)
        if self.random.random() < 0.5:
            self.xdotool("key", self.random.choice(("Left", "Right", "Up", "Down", "Next")))

    def resize(self):
        choice = self.random.random()
        if choice < 0.7:
            self.xdotool("windowsize", self.viewer, self.random.randint(300, 1100),
                         self.random.randint(250, 900))
        else:
            self.events += 1
            action = 1 if choice < 0.85 else 0  # add, remove
            self.x.client_message(self.viewer, "_NET_WM_STATE",
                                  [action, "_NET_WM_STATE_MAXIMIZED_VERT",
                                   "_NET_WM_STATE_MAXIMIZED_HORZ", 1], to_root=True)

    def maximise(self, on):
        self.events += 1
        self.x.client_message(self.viewer, "_NET_WM_STATE",
                              [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ", 1], to_root=True)
        time.sleep(0.5)

    def restore_size(self, size):
        self.xdotool("windowsize", self.viewer, size[0], size[1])
        vs.wait_for("the window at its first size",
                    lambda: self.x.client_rect(self.viewer)[2:] == size, 10)

    def open_model(self, name=None):
        name = name or self.random.choice(("large", "cube", "bad", "empty", "missing", "live"))
        self.activate_viewer()
        self.xdotool("key", "ctrl+o")
        self.type_path(self.paths[name])
        self.dismiss_others(10)

    def export(self, kind=None):
        """Ctrl+E, a name typed, and the picture written (or the dialog closed)."""
        self.activate_viewer()
        self.xdotool("key", "ctrl+e")
        self.exports += 1
        kind = kind or self.random.choice(("png", "svg", "bmp"))
        target = os.path.join(self.args.work, f"export-{self.exports % 3}.{kind}")
        if os.path.exists(target):
            os.remove(target)
        self.type_path(target)
        try:
            vs.wait_for("the exported picture", lambda: os.path.exists(target), 5)
        except vs.Failure:
            pass
        self.dismiss_others(10)

    def drop(self):
        """A file manager's drop: XDND from a source window of this script's (Drop)."""
        self.events += 1
        Drop(self.x.display, self.viewer, self.paths[self.random.choice(
            ("large", "cube", "bad", "live"))]).run()
        time.sleep(0.2)
        self.dismiss_others(10)

    def reload_live(self):
        """F5 on the model the rewriter keeps rewriting."""
        if not self.quiet("getwindowname", self.viewer).startswith("live.obj"):
            self.open_model("live")
        for _ in range(self.random.randint(1, 4)):
            self.xdotool("key", "F5")
            time.sleep(self.random.uniform(0, 0.2))
        self.dismiss_others(10)

    ACTIONS = [("drag", 6), ("click", 6), ("wheel", 4), ("key", 5), ("scroll_bar", 3),
               ("resize", 3), ("open_model", 2), ("export", 1), ("drop", 2), ("reload_live", 2)]

    def step(self):
        names = [name for name, weight in self.ACTIONS for _ in range(weight)]
        name = self.random.choice(names)
        self.actions[name] = self.actions.get(name, 0) + 1
        getattr(self, name)()
        self.alive()


class Drop:
    """The source side of one XDND drop of a file's URI on the viewer: enter, position, then
    drop once the viewer accepts, serving the selection as text/uri-list; a drop the viewer
    does not accept is left. Bounded: two seconds at most."""

    def __init__(self, display, target, path):
        self.display, self.target, self.path = display, int(target), path

    def run(self):
        try:
            subprocess.run([sys.executable, __file__, "--drop-source", self.display,
                            str(self.target), self.path], timeout=10, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass


def drop_source(display, target, path):
    """Runs in a process of its own (an X client with its own window)."""
    x11 = load_x11()
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_ulong]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_ulong]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                    ctypes.c_int]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return 1
    atom = lambda name: x11.XInternAtom(connection, name.encode(), 0)  # noqa: E731
    root = x11.XDefaultRootWindow(connection)
    source = x11.XCreateSimpleWindow(connection, root, 0, 0, 1, 1, 0, 0, 0)
    target = int(target)
    uri_list = atom("text/uri-list")
    x11.XSetSelectionOwner(connection, atom("XdndSelection"), source, 0)

    def send(name, data):
        event = XEvent()
        event.xclient.type = 33
        event.xclient.window = target
        event.xclient.message_type = atom(name)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        x11.XSendEvent(connection, target, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)

    send("XdndEnter", [source, 5 << 24, uri_list, 0, 0])
    send("XdndPosition", [source, 0, (200 << 16) | 200, 0, atom("XdndActionCopy")])

    class SelectionRequest(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                    ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                    ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

    class SelectionNotify(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                    ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                    ("time", ctypes.c_ulong)]

    class Any(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage),
                    ("request", SelectionRequest), ("notify", SelectionNotify),
                    ("pad", ctypes.c_long * 24)]

    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Any)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    uri = ("file://" + os.path.abspath(path) + "\r\n").encode()
    end = time.monotonic() + 2
    dropped = False
    while time.monotonic() < end:
        if not x11.XPending(connection):
            time.sleep(0.01)
            continue
        event = Any()
        x11.XNextEvent(connection, ctypes.byref(event))
        if event.type == 33 and event.xclient.message_type == atom("XdndStatus") and not dropped:
            if event.xclient.data[1] & 1:
                send("XdndDrop", [source, 0, 0, 0, 0])
                dropped = True
            else:
                send("XdndLeave", [source, 0, 0, 0, 0])
                break
        elif event.type == 30:  # SelectionRequest
            request = event.request
            x11.XChangeProperty(connection, request.requestor, request.property, uri_list, 8, 0,
                                uri, len(uri))
            reply = Any()
            reply.notify.type = 31
            reply.notify.requestor = request.requestor
            reply.notify.selection = request.selection
            reply.notify.target = request.target
            reply.notify.property = request.property
            reply.notify.time = request.time
            x11.XSendEvent(connection, request.requestor, 0, 0, ctypes.byref(reply))
            x11.XFlush(connection)
        elif event.type == 33 and event.xclient.message_type == atom("XdndFinished"):
            break
    x11.XCloseDisplay(connection)
    return 0


def run(args):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"soak: skipped, missing {' '.join(missing)}")
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    print(f"soak: seed {args.seed}, {args.seconds} s", flush=True)
    paths, live_versions = write_models(args.work, args.side)
    logs = open(os.path.join(args.work, "session.log"), "w")
    program_log = open(os.path.join(args.work, "program.log"), "w")
    server = manager = program = pinger = None
    rewriter = Rewriter(paths["live"], live_versions, args.seed)
    try:
        server, display = vs.start_xvfb(logs)
        x = vs.XSession(display)
        manager = vs.start_openbox(x, os.path.join(args.work, "openbox-home"), logs)
        program = vs.start_program(args, x, program_log, model=paths["large"])
        settings = vs.wait_for("the settings window",
                               lambda: x.xdotool("search", "--onlyvisible", "--pid",
                                                 program.pid).split(), 15)[0]
        sx, sy, _, _ = x.client_rect(settings)
        x.click(sx + 56 + 37, sy + 272 + 12)  # "OK"
        soak = Soak(args, x, program, paths)
        soak.viewer = vs.wait_for(
            "the viewer", lambda: [w for w in soak.windows() if w != settings] or
            ([w for w in soak.windows() if x.xdotool("getwindowname", w).startswith("large.obj")]),
            15)[0]
        vs.wait_for("the viewer's caption", lambda: x.xdotool(
            "getwindowname", soak.viewer).startswith("large.obj"), 15)
        time.sleep(1)
        first_size = x.client_rect(soak.viewer)[2:]
        # Qt builds what its file dialogs and boxes need once per process (the file dialogs
        # alone about 10 MB, a fifth of the viewer with a small model), and the heap keeps
        # room for the largest picture met: each kind of dialog and box is opened once, and
        # the window maximised once, and every other kind of input given once, before the
        # run, whose first load is then that of the model again.
        log(f"resident memory after the start's load: {resident_kb(program.pid)} KB")
        for kind in ("png", "svg", "bmp"):
            soak.export(kind)
        soak.open_model("bad")
        soak.key("F1")
        soak.drop()
        for action in ("drag", "click", "wheel", "scroll_bar", "resize", "reload_live"):
            getattr(soak, action)()
        soak.maximise(True)
        soak.maximise(False)
        soak.restore_size(first_size)
        soak.open_model("large")
        time.sleep(1)
        before = resident_kb(program.pid)
        log(f"resident memory after the first load of the run: {before} KB")
        pinger = Pinger(display, soak.viewer)
        pinger.start()
        rewriter.start()
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            soak.step()
            if pinger.oldest_wait() > UNANSWERED_LIMIT:
                raise Failure(f"the window did not answer for {pinger.oldest_wait():.1f} s "
                              f"(pings {pinger.sent}, answered {pinger.answered})")
        rewriter.stopping.set()
        rewriter.join(5)
        # The memory after the run, with every box closed, the window at its first size and
        # the first model loaded again: a larger window holds a larger picture.
        soak.dismiss_others(10)
        soak.maximise(False)
        soak.restore_size(first_size)
        soak.open_model("large")
        time.sleep(1)
        pinger.finish()
        after = resident_kb(program.pid)
        print(f"soak: events sent {soak.events}, pings {pinger.sent} "
              f"(answered {pinger.answered}), longest unanswered {pinger.longest:.3f} s, "
              f"live model rewritten {rewriter.rewrites} times", flush=True)
        print("soak: actions " + ", ".join(f"{name} {count}" for name, count in
                                           sorted(soak.actions.items())), flush=True)
        print(f"soak: resident memory after the first load {before} KB, after the run "
              f"{after} KB ({100.0 * after / before:.1f} %)", flush=True)
        if pinger.longest > UNANSWERED_LIMIT:
            raise Failure(f"a ping waited {pinger.longest:.1f} s for its answer")
        if after > args.memory_limit * before:
            raise Failure(f"resident memory grew by more than "
                          f"{round(100 * (args.memory_limit - 1))} %")
        x.close_request(soak.viewer)
        vs.wait_for("the program to end", lambda: program.poll() is not None, 15)
        if program.returncode != 0:
            raise Failure(f"the program ended with status {program.returncode}")
        print("soak: passed", flush=True)
        return 0
    except (Failure, vs.Failure) as failure:
        print(f"soak: FAILED: {failure}", flush=True)
        with open(os.path.join(args.work, "program.log")) as text:
            sys.stdout.write(text.read()[-3000:])
        return 1
    finally:
        rewriter.stopping.set()
        if pinger is not None and not pinger.stopping.is_set():
            pinger.stopping.set()
        vs.stop(program, "the program")
        vs.stop(manager, "openbox")
        vs.stop(server, "Xvfb")


def main():
    ignore_x_errors()
    if len(sys.argv) == 5 and sys.argv[1] == "--drop-source":
        return drop_source(*sys.argv[2:])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--side", type=int, default=450,
                        help="the large model's grid side (its vertices: side squared)")
    parser.add_argument("--memory-limit", type=float, default=MEMORY_LIMIT,
                        help="resident memory after the run at most this times after the "
                             "first load (1.1)")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    vs.SESSION_SECONDS = args.seconds + 600  # the session helpers' own bound on waits
    args.work = os.path.abspath(args.work)
    args.program = os.path.abspath(args.program)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
