#!/usr/bin/env python3
"""Starts the viewer where no display can be reached and checks that it says so plainly:
exit status 1, a message naming what to do instead, and no toolkit trace."""

import os
import subprocess
import sys
import tempfile

program = sys.argv[1]
failures = []

# A display number with no server behind it.
unused = next(n for n in range(900, 1000)
              if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"))

cases = [
    ("no display variable", {}),
    ("no display variable, desktop platform named", {"QT_QPA_PLATFORM": "xcb"}),
    ("a display that does not answer", {"DISPLAY": f":{unused}"}),
]

for name, extra in cases:
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    with tempfile.TemporaryDirectory() as runtime:
        env["XDG_RUNTIME_DIR"] = runtime
        try:
            run = subprocess.run([program], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: still running after 20 s")
            continue
    err = run.stderr
    if run.returncode != 1:
        failures.append(f"{name}: exit status {run.returncode}, expected 1")
    for wanted in ("no display", "--render OUT.bmp MODEL.obj", "xvfb-run"):
        if wanted not in err:
            failures.append(f"{name}: the message does not mention {wanted!r}")
    for trace in ("qt.qpa", "This application failed to start", "Aborted", "core dumped",
                  "Available platform plugins"):
        if trace in err:
            failures.append(f"{name}: toolkit trace {trace!r} on standard error")
    if run.stdout:
        failures.append(f"{name}: unexpected standard output {run.stdout!r}")
    print(f"--- {name}: exit {run.returncode}\n{err}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
