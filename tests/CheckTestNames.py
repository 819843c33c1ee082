#!/usr/bin/env python3
"""Fails on a CTest test name too long for one line of ctest's output.

    CheckTestNames.py CTEST BUILD_DIR

ctest pads every result line to its longest test name: one long name makes every line of a
run too wide to read. A line is "NNNN/NNNN Test #NNNN: NAME ..." plus the result and the
time (46 characters beside the name), so names up to 72 characters keep every line of a suite
of up to 9999 tests under 120 characters.
"""

import re
import subprocess
import sys

LONGEST = 72


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "-N"], capture_output=True, text=True,
                             check=True).stdout
    names = [m.group(1) for m in re.finditer(r"^\s*Test\s+#\d+: (.*)$", listing, re.M)]
    if not names:
        print("ctest listed no tests")
        return 1
    long_names = [name for name in names if len(name) > LONGEST]
    for name in long_names:
        print(f"{len(name)} characters, at most {LONGEST}: {name}")
    return 1 if long_names else 0


if __name__ == "__main__":
    sys.exit(main())
