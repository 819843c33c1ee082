#!/usr/bin/env python3
"""A start in a decimal-comma locale on a virtual X server, driven by real X input: the
settings window shows its defaults with the locale's comma, so "OK" on the untouched window
opens the viewer, which reads the model named on the command line (written with full stops,
as OBJ files are) and draws it.

The program reads its decimal symbol from the user's locale through Qt, which takes the
locale's name from LC_ALL / LC_NUMERIC / LANG and its number format from its own locale
data: no C library locale needs to be installed. Exit status 77: a tool is missing."""

import argparse
import os
import shutil
import subprocess
import sys

from viewer_session import (Failure, XSession, dark_pixels, die_with_parent, log, paint_box,
                            start_xvfb, stop, wait_for)

TOOLS = ("Xvfb", "xdotool", "import", "xwininfo")


def run(args, x, program_log):
    env = dict(x.env)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "LANGUAGE", "LC_NUMERIC", "LANG"):
        env.pop(name, None)
    env.update(QT_QPA_PLATFORM="xcb", LC_ALL="de_DE.UTF-8", HOME=args.work,
               XDG_CONFIG_HOME=os.path.join(args.work, "config"),
               XDG_RUNTIME_DIR=os.path.join(args.work, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    program = subprocess.Popen([args.program, args.model], cwd=args.work, env=env,
                               stdin=subprocess.DEVNULL, stdout=program_log, stderr=program_log,
                               preexec_fn=die_with_parent)
    try:
        log("waiting for the settings window")
        settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"),
                            15)[0]
        sx, sy, _, _ = x.client_rect(settings)
        log("pressing OK on the defaults")
        x.click(sx + 56 + 37, sy + 272 + 12)

        # A refused default, or a refused number of the model, shows an error box (titled
        # after the program) instead, before the viewer is displayed.
        def viewer_or_error():
            return [("viewer", w) for w in x.viewers_of(args.model)] or \
                [("error box", w) for w in x.windows("Project1")]

        kind, viewer = wait_for("the viewer window", viewer_or_error, 15)[0]
        if kind != "viewer":
            raise Failure("an error box is shown instead of the viewer")
        box = paint_box(x, viewer)

        def drawn():
            _, _, pixels = x.screenshot(*box)
            return pixels if dark_pixels(pixels) > 300 else None

        pixels = wait_for("the model on the screen", drawn, 10)
        log(f"model drawn: {dark_pixels(pixels)} dark pixels in the paint box")
        if x.windows("Project1"):
            raise Failure("an error box is shown")
    finally:
        stop(program, "the program")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.model = os.path.abspath(args.model)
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
        run(args, XSession(display), program_log)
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
