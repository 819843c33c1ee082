#!/bin/sh
# Starts the viewer, on the model given as the first argument if there is one (make run
# MODEL=path), else asking for one. Without a display it says so, renders that model (or the
# bundled sample, data/sample.obj) headless instead and tells where the picture went.
BIN=build/release/Project1
MODEL_ARG="${1:-}"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer window cannot open."
  MODEL="${MODEL_ARG:-$(pwd)/data/sample.obj}"
  OUT="$(pwd)/build/$(basename "$MODEL" .obj).bmp"
  if "$BIN" --render "$OUT" "$MODEL"; then
    echo "Rendered the model $MODEL headless to $OUT instead."
  else
    exit 1
  fi
  echo "To use the windows, run on a desktop session, or under a virtual display:"
  echo "  xvfb-run -a $BIN${MODEL_ARG:+ \"$MODEL_ARG\"}"
  exit 0
fi
if [ -n "$MODEL_ARG" ]; then
  exec "$BIN" "$MODEL_ARG"
fi
exec "$BIN"
