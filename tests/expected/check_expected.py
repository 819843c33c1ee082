#!/usr/bin/env python3
"""Compares what Project1 prints and draws for the test models with the stored expectation.

    check_expected.py --program PROJECT1 [--actual FOLDER] MODEL.obj...
    check_expected.py --program PROJECT1 --refresh MODEL.obj...

For each model, in both readings (default and --full-obj): the --info text and, at two
settings, the SHA-256 of the BMP that --render writes to standard output, with the exit
status and standard error of each run. No display is used. The expectation of
tests/models/NAME.obj is tests/expected/NAME.txt beside this script. On a difference the
script prints both texts' differing lines and, with --actual, writes the actual text and
pictures there for a person to look at. --refresh rewrites the expectations from the program
(after an intended change; `make expected` does it for every model).
"""

import argparse
import difflib
import hashlib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

READINGS = [[], ["--full-obj"]]
# The settings of the renders: the defaults (a 900 x 680 window, scale 1), and a small odd
# window with a scale that is not a whole number.
RENDER_SETTINGS = [[], ["--scale", "2.5", "--width", "421", "--height", "317"]]


def run(program, args):
    """The run; its messages name the model as the command shown does, by its file name
    (they name the path as given, which depends on where the model lies)."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY") and not key.startswith("LC_")}
    env["LANG"] = "C"
    result = subprocess.run([program] + args, capture_output=True, env=env, timeout=120)
    model = args[-1]
    result.stderr = result.stderr.replace(model.encode(), os.path.basename(model).encode())
    return result


def section(command, result, picture_name=None, pictures=None):
    lines = ["$ Project1 " + " ".join(command)]
    if picture_name is None:
        lines += result.stdout.decode("utf-8", "replace").splitlines()
    elif result.stdout:
        digest = hashlib.sha256(result.stdout).hexdigest()
        lines.append(f"BMP sha256 {digest} ({len(result.stdout)} bytes)")
        pictures[picture_name] = result.stdout
    lines += ["stderr: " + line for line in result.stderr.decode("utf-8", "replace").splitlines()]
    lines.append(f"exit {result.returncode}")
    return lines


def actual_text(program, model):
    """The expectation text for model, and the pictures by file name."""
    name = os.path.basename(model)
    lines = [f"# What Project1 prints and draws for tests/models/{name}.",
             "# Written by `make expected` (tests/expected/check_expected.py --refresh)."]
    pictures = {}
    for reading in READINGS:
        command = reading + ["--info", name]
        lines += [""] + section(command, run(program, reading + ["--info", model]))
        for number, settings in enumerate(RENDER_SETTINGS, 1):
            command = reading + ["--render", "-"] + settings + [name]
            result = run(program, reading + ["--render", "-"] + settings + [model])
            picture = f"{os.path.splitext(name)[0]}{''.join(reading)}-{number}.bmp"
            lines += [""] + section(command, result, picture, pictures)
    return "\n".join(lines) + "\n", pictures


def expectation_path(model):
    return os.path.join(HERE, os.path.splitext(os.path.basename(model))[0] + ".txt")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--refresh", action="store_true")
    parser.add_argument("--actual")
    parser.add_argument("models", nargs="+")
    args = parser.parse_args()
    failed = False
    for model in args.models:
        text, pictures = actual_text(args.program, model)
        path = expectation_path(model)
        if args.refresh:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            print(f"wrote {os.path.relpath(path)}")
            continue
        try:
            with open(path, encoding="utf-8") as stored:
                expected = stored.read()
        except FileNotFoundError:
            expected = ""
            print(f"{path} is missing; `make expected` writes it")
        if text == expected:
            print(f"{os.path.basename(model)}: as expected")
            continue
        failed = True
        print(f"{os.path.basename(model)}: differs from {path}")
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), text.splitlines(True),
                                                   "expected", "actual"))
        if args.actual:
            os.makedirs(args.actual, exist_ok=True)
            with open(os.path.join(args.actual, os.path.basename(path)), "w",
                      encoding="utf-8") as out:
                out.write(text)
            for picture, data in pictures.items():
                with open(os.path.join(args.actual, picture), "wb") as out:
                    out.write(data)
            print(f"the actual text and pictures are in {args.actual}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
