#!/usr/bin/env python3
"""The thumbnailer as file managers run it, end to end with the two real clients:

- tumbler (Thunar's thumbnailer service), on a private D-Bus session bus that this script
  starts: Queue the model's URI, wait for Ready, and find the thumbnail in the cache. Tumbler
  makes the output file, keeps it open and reads it through that descriptor.
- GNOME's thumbnail factory (GnomeDesktop.DesktopThumbnailFactory through python3-gi), which
  runs the thumbnailer under bubblewrap and reads the output by name.

Both find the installed thumbnailer (data/project1.thumbnailer, its Exec line unchanged) in a
data folder of this run on XDG_DATA_DIRS, with Project1 on PATH. A client that cannot start
here (not installed, no bubblewrap sandbox in a container) is skipped; when neither can, the
test is skipped (status 77). Every wait is bounded; the bus and tumbler go away on every path.

    thumbnail_clients.py --program PROJECT1 --model MODEL.obj --work FOLDER
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
TUMBLERD = ["/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd", "/usr/lib/tumbler-1/tumblerd"]
SIZE = 128  # the "normal" thumbnail size of both clients
SKIPPED = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(message):
    print(message, flush=True)


def prepare(args):
    """The data folder with the thumbnailer and the MIME type, a PATH with Project1, the
    model, and the environment both clients run in."""
    share = os.path.join(args.work, "share")
    os.makedirs(os.path.join(share, "thumbnailers"))
    os.makedirs(os.path.join(share, "mime", "packages"))
    shutil.copy(os.path.join(SOURCE, "data", "project1.thumbnailer"),
                os.path.join(share, "thumbnailers", "project1.thumbnailer"))
    shutil.copy(os.path.join(SOURCE, "data", "project1-mime.xml"),
                os.path.join(share, "mime", "packages", "project1.xml"))
    if shutil.which("update-mime-database"):
        subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True,
                       capture_output=True, timeout=60)
    bin_folder = os.path.join(args.work, "bin")
    os.makedirs(bin_folder)
    os.symlink(args.program, os.path.join(bin_folder, "Project1"))
    # GNOME's sandbox shows the thumbnailer /usr only, where an installed Project1 lies; this
    # bwrap, found first on PATH, shows it the build's programs too (read-only, in a folder of
    # their own on the sandbox's PATH), then runs the real one with the factory's own
    # arguments. They go right before the command (Project1): the factory binds a fresh
    # folder over /tmp, which hid a build under /tmp when they came first.
    real_bwrap = shutil.which("bwrap")
    if real_bwrap:
        program_folder = os.path.dirname(os.path.realpath(args.program))
        binds = ["--ro-bind", program_folder, "/opt/project1-build",
                 "--setenv", "PATH", "/opt/project1-build:/usr/bin:/bin"]
        with open(os.path.join(bin_folder, "bwrap"), "w") as wrapper:
            wrapper.write(f"""#!{sys.executable}
import os, sys
args = sys.argv[1:]
at = args.index("Project1") if "Project1" in args else len(args)
os.execv({real_bwrap!r}, [{real_bwrap!r}] + args[:at] + {binds!r} + args[at:])
""")
        os.chmod(os.path.join(bin_folder, "bwrap"), 0o755)
    models = os.path.join(args.work, "models")
    os.makedirs(models)
    model = os.path.join(models, "a model.obj")  # a name its URI must encode
    shutil.copy(args.model, model)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(PATH=bin_folder + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
               XDG_DATA_DIRS=share + os.pathsep + "/usr/local/share:/usr/share",
               XDG_DATA_HOME=os.path.join(args.work, "data-home"),
               XDG_CACHE_HOME=os.path.join(args.work, "cache"),
               XDG_RUNTIME_DIR=os.path.join(args.work, "runtime"),
               HOME=os.path.join(args.work, "home"))
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"):
        os.makedirs(env[name], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return model, env


def expected_picture(args, model, env):
    """What --thumbnail writes for the model at the clients' size, as PNG bytes."""
    out = os.path.join(args.work, "expected.png")
    subprocess.run([args.program, "--thumbnail", str(SIZE), model, out], check=True, env=env,
                   capture_output=True, timeout=60)
    with open(out, "rb") as png:
        return png.read()


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"not a PNG ({data[:16]!r})")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def start_bus(args, env):
    """A private session bus; its address goes into env."""
    if shutil.which("dbus-daemon") is None:
        raise Skip("no dbus-daemon")
    config = os.path.join(args.work, "session.conf")
    with open(config, "w") as text:
        text.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={args.work}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE, env=env, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        raise Skip("the session bus did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


def stop(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


def run_tumbler(args, model, env, expected):
    tumblerd = next((path for path in TUMBLERD if os.path.exists(path)), None)
    if tumblerd is None:
        raise Skip("tumbler is not installed")
    bus = daemon = None
    try:
        bus = start_bus(args, env)
        daemon = subprocess.Popen([tumblerd], env=env, stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(args.work, "tumblerd.log"), "w"))
        os.environ.update(env)  # Gio reads the bus address from the environment
        from gi.repository import Gio, GLib
        connection = Gio.DBusConnection.new_for_address_sync(
            env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        name = "org.freedesktop.thumbnails.Thumbnailer1"
        path = "/org/freedesktop/thumbnails/Thumbnailer1"
        end = time.monotonic() + 20
        while True:
            owner = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner",
                                         GLib.Variant("(s)", (name,)), None,
                                         Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            if owner:
                break
            if daemon.poll() is not None or time.monotonic() > end:
                raise Skip("tumblerd did not take its bus name")
            time.sleep(0.1)

        events = []
        loop = GLib.MainLoop()

        def on_signal(_connection, _sender, _path, _interface, signal, parameters):
            events.append((signal, parameters.unpack()))
            if signal in ("Finished", "Error"):
                loop.quit()

        connection.signal_subscribe(name, name, None, path, None, Gio.DBusSignalFlags.NONE,
                                    on_signal)
        uri = "file://" + urllib.parse.quote(model)
        handle = connection.call_sync(name, path, name, "Queue",
                                      GLib.Variant("(asasssu)", ([uri], ["model/obj"], "normal",
                                                                "foreground", 0)),
                                      None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        GLib.timeout_add_seconds(30, loop.quit)
        loop.run()
        signals = [signal for signal, _ in events]
        errors = [parameters for signal, parameters in events if signal == "Error"]
        if errors:
            raise Failure(f"tumbler reported an error: {errors}")
        ready = [parameters for signal, parameters in events
                 if signal == "Ready" and parameters[0] == handle]
        if not ready or uri not in ready[0][1]:
            raise Failure(f"tumbler sent no Ready for {uri}: {events}")
        log(f"tumbler: Queue -> handle {handle}; signals {signals}")
        cached = os.path.join(env["XDG_CACHE_HOME"], "thumbnails", "normal",
                              hashlib.md5(uri.encode()).hexdigest() + ".png")
        if not os.path.exists(cached):
            raise Failure(f"tumbler's thumbnail {cached} is missing")
        with open(cached, "rb") as png:
            data = png.read()
        if png_size(data) != png_size(expected):
            raise Failure(f"tumbler's thumbnail is {png_size(data)}, not {png_size(expected)}")
        log(f"tumbler: the thumbnail {os.path.basename(cached)} is a {png_size(data)} PNG")
    finally:
        stop(daemon)
        stop(bus)


def run_gnome(args, model, env, expected):
    os.environ.update(env)  # the factory reads XDG_DATA_DIRS when it first looks
    try:
        import gi
        gi.require_version("GnomeDesktop", "3.0")
        from gi.repository import GnomeDesktop, GLib
    except (ImportError, ValueError) as error:
        raise Skip(f"GnomeDesktop through python3-gi is missing ({error})")
    if shutil.which("bwrap", path="/usr/bin:/bin") is None:
        raise Skip("no bubblewrap")
    probe = subprocess.run(["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin",
                            "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
                            "--proc", "/proc", "--dev", "/dev", "--unshare-all", "true"],
                           capture_output=True, timeout=30)
    if probe.returncode != 0:
        raise Skip(f"bubblewrap cannot make a sandbox here: {probe.stderr.decode().strip()}")
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    uri = "file://" + urllib.parse.quote(model)
    mtime = int(os.stat(model).st_mtime)
    if not factory.can_thumbnail(uri, "model/obj", mtime):
        raise Failure("GNOME's factory finds no thumbnailer for model/obj")
    try:
        pixbuf = factory.generate_thumbnail(uri, "model/obj", None)
    except GLib.Error as error:
        raise Failure(f"GNOME's factory failed: {error.message}")
    if pixbuf is None:
        raise Failure("GNOME's factory made no thumbnail")
    size = (pixbuf.get_width(), pixbuf.get_height())
    if size != png_size(expected):
        raise Failure(f"GNOME's thumbnail is {size}, not {png_size(expected)}")
    pixels = pixbuf.get_pixels()
    step = pixbuf.get_n_channels()
    dark = sum(1 for i in range(0, len(pixels) - 2, step) if max(pixels[i:i + 3]) <= 200)
    if dark < 50:
        raise Failure(f"GNOME's thumbnail shows no model ({dark} dark pixels)")
    log(f"GNOME's factory: a {size} thumbnail with {dark} line pixels")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    model, env = prepare(args)
    expected = expected_picture(args, model, env)
    ran, skipped = [], []
    for name, client in (("tumbler", run_tumbler), ("GNOME's factory", run_gnome)):
        try:
            client(args, model, dict(env), expected)
            ran.append(name)
        except Skip as reason:
            log(f"{name}: skipped: {reason}")
            skipped.append(name)
        except Failure as failure:
            print(f"FAIL: {name}: {failure}")
            return 1
    if not ran:
        print("skipped: neither client can start here")
        return SKIPPED
    log(f"passed: {', '.join(ran)}" + (f" (skipped: {', '.join(skipped)})" if skipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
