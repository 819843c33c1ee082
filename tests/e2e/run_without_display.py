#!/usr/bin/env python3
"""`make run` where no display can be reached (scripts/run.sh): it renders the model as the
viewer draws it, names the picture's path, and suggests no command that would wait at a
window nobody sees (such as a virtual display).

    run_without_display.py PROJECT1 RUN_SH MODEL.obj WORK"""

import os
import shutil
import subprocess
import sys

program, script, model, work = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env["PROJECT1"] = program
run = subprocess.run(["sh", script, model], cwd=work, env=env, capture_output=True, text=True,
                     timeout=60)
print(run.stdout + run.stderr)
picture = os.path.join(work, "build", os.path.splitext(os.path.basename(model))[0] + ".bmp")
failures = []
if run.returncode != 0:
    failures.append(f"exit status {run.returncode}")
if picture not in run.stdout:
    failures.append(f"the output does not name the picture {picture}")
try:
    with open(picture, "rb") as bmp:
        head = bmp.read(26)
    size = (int.from_bytes(head[18:22], "little"), int.from_bytes(head[22:26], "little"))
    if head[:2] != b"BM" or size != (886, 651):
        failures.append(f"{picture} is not the default window's 886 x 651 BMP ({size})")
except OSError as error:
    failures.append(f"no picture: {error}")
for waits in ("xvfb-run", "Xvfb"):
    if waits in run.stdout + run.stderr:
        failures.append(f"it suggests {waits}, which waits at an invisible window")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
