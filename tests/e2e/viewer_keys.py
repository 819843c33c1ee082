#!/usr/bin/env python3
"""The viewer's keys for a folder of models and a followed file, under openbox with real X
input (XTEST, through xdotool): one row for each key, each pressed on the viewer window and
checked by what the screen and the window manager show. The program starts with --watch on
the first model of a folder given on the command line; the last row writes that file anew.

Every wait is bounded and waits for a condition; the X server and the manager go away on
every path. Exit status 77: a tool is missing."""

import argparse
import os
import shutil
import sys

from viewer_session import (TOOLS, check_centred_over, close_and_wait, dark_box, focus_dialog,
                            log, on_virtual_display, paint_box, start_program, wait_for)

CUBE = ("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
        "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n")
# Wide and flat: its picture's box is nothing like the cube's.
PLANK = "v 0 0 0\nv 8 0 0\nv 8 1 0\nv 0 1 0\nf 1 2 3 4\n"
# The folder, in the order Page Down walks it.
MODELS = [("part2.obj", CUBE), ("part10.obj", PLANK)]


def picture_box(x, viewer):
    width, height, pixels = x.screenshot(*paint_box(x, viewer))
    return dark_box(width, height, pixels)


def focus_viewer(x, viewer):
    box = paint_box(x, viewer)
    x.xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2)
    wait_for("the viewer to have the keyboard focus",
             lambda: x.xdotool("getwindowfocus").strip() == viewer, 10)


def shown_model(x, folder, name):
    return wait_for(f"the caption naming {name}", lambda: x.viewers_of(os.path.join(folder, name)),
                    10)[0]


def row_page_down(x, viewer, folder):
    x.xdotool("key", "Next")
    shown_model(x, folder, "part10.obj")


def row_page_up(x, viewer, folder):
    x.xdotool("key", "Prior")
    shown_model(x, folder, "part2.obj")


def row_full_screen(x, viewer, folder):
    before = x.outer_rect(viewer)
    x.xdotool("key", "F11")
    wait_for("the viewer to fill the screen",
             lambda: x.client_rect(viewer) == (0, 0, 1280, 1024), 10, lambda: x.client_rect(viewer))
    x.xdotool("key", "F11")
    wait_for(f"the viewer back at {before}", lambda: x.outer_rect(viewer) == before, 10,
             lambda: x.outer_rect(viewer))


def row_model_info(x, viewer, folder):
    x.xdotool("key", "ctrl+i")
    box = wait_for("the box of the model's facts", lambda: x.windows("Model information"), 10)[0]
    check_centred_over(x, "the box of the model's facts", box, viewer, True)
    focus_dialog(x, box, True)
    x.xdotool("key", "Return")
    wait_for("the box to close", lambda: not x.windows("Model information"), 10)


def row_file_written(x, viewer, folder):
    cube = wait_for("the cube on the screen", lambda: picture_box(x, viewer), 10)
    with open(os.path.join(folder, "part2.obj.new"), "w") as out:
        out.write(PLANK)
    os.replace(os.path.join(folder, "part2.obj.new"), os.path.join(folder, "part2.obj"))
    wait_for("the plank in place of the cube",
             lambda: (lambda now: now is not None and now != cube)(picture_box(x, viewer)), 10,
             lambda: picture_box(x, viewer))
    shown_model(x, folder, "part2.obj")


# key or event, its row
ROWS = [
    ("Page Down", row_page_down),
    ("Page Up", row_page_up),
    ("F11", row_full_screen),
    ("Ctrl+I", row_model_info),
    ("a write of the file shown (--watch)", row_file_written),
]


def make_folder(args):
    folder = os.path.join(args.work, "models")
    os.makedirs(folder)
    for name, text in MODELS:
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)
    return folder


def run(x, program, folder):
    settings = wait_for("the settings window", lambda: x.windows("OBJ Wireframe Viewer"), 15)[0]
    sx, sy, _, _ = x.client_rect(settings)
    x.click(sx + 56 + 37, sy + 272 + 12)
    viewer = shown_model(x, folder, "part2.obj")
    for key, row in ROWS:
        log(f"row: {key}")
        focus_viewer(x, viewer)
        row(x, viewer, folder)
    close_and_wait(x, viewer, program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)

    missing = [tool for tool in TOOLS + ("openbox",) if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        return 77

    def session(x, program_log, started):
        folder = make_folder(args)
        program = started(start_program(args, x, program_log, arguments=["--watch", folder]))
        run(x, program, folder)

    return on_virtual_display(args, True, session)


if __name__ == "__main__":
    sys.exit(main())
