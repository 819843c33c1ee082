#!/bin/sh
# A soak run of the viewer: random real X input under a virtual X server and openbox for
# SECONDS (default 60), from a fixed seed it prints (SOAK_SEED to choose another). Fails on
# a crash, on a window that does not answer for 2 s, or when the viewer's resident memory
# after the run is more than 10 % above where it was after the first load
# (tests/e2e/soak.py). Builds the program first; needs Xvfb, xdotool, x11-utils and openbox
# (scripts/setup.sh installs them).
#
#   scripts/soak.sh [SECONDS]
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_TO_RUN="${1:-60}"
cd "$ROOT"
cmake --preset release >/dev/null
cmake --build --preset release --target Project1 >/dev/null
exec python3 "$ROOT/tests/e2e/soak.py" --program "$ROOT/build/release/Project1" \
  --seconds "$SECONDS_TO_RUN" --seed "${SOAK_SEED:-34}" --work "$ROOT/build/soak"
