#!/bin/sh
# Starts the viewer, on the model given as the first argument if there is one (make run
# MODEL=path), else asking for one. Without a display it says so, renders that model (or the
# bundled sample, data/sample.obj) headless instead and tells where the picture went; it
# suggests no command that would wait at a window nobody sees. PROJECT1 names another build
# of the program (default build/release/Project1).
BIN="${PROJECT1:-build/release/Project1}"
MODEL_ARG="${1:-}"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer window cannot open."
  MODEL="${MODEL_ARG:-$(pwd)/data/sample.obj}"
  OUT="$(pwd)/build/$(basename "$MODEL" .obj).bmp"
  mkdir -p "$(dirname "$OUT")"
  if ! "$BIN" --render "$OUT" "$MODEL"; then
    exit 1
  fi
  echo "Rendered the model $MODEL as the viewer draws it, into the picture"
  echo "  $OUT"
  echo "Open that picture in any image viewer to see the model; on a desktop, 'make run' opens the viewer."
  exit 0
fi
if [ -n "$MODEL_ARG" ]; then
  exec "$BIN" "$MODEL_ARG"
fi
exec "$BIN"
