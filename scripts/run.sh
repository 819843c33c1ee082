#!/bin/sh
# Starts the viewer. Without a display it says so, renders the bundled sample model
# headless instead and tells where the picture went.
BIN=build/release/Project1
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer window cannot open."
  OUT="$(pwd)/build/sample.bmp"
  MODEL="$(pwd)/data/sample.obj"
  if "$BIN" --render "$OUT" "$MODEL"; then
    echo "Rendered the sample model $MODEL headless to $OUT instead."
  else
    exit 1
  fi
  echo "To use the windows, run on a desktop session, or under a virtual display:"
  echo "  xvfb-run -a $BIN"
  exit 0
fi
exec "$BIN" "$@"
