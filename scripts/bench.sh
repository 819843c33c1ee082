#!/bin/bash
# Builds the release tree, runs every benchmark program pinned to one core with five
# repetitions, and times a headless render of a generated ~100 MB model.
#
#   scripts/bench.sh            (from the repository root or anywhere)
#
# Environment: BENCH_CPU=<n> picks the core (default: the last one this shell may use);
# BENCH_REPETITIONS (default 5); BENCH_FILTER (a --benchmark_filter regex, default all);
# BENCH_BUILD=<folder> builds there with the release settings instead of the release
# preset's build/release; BENCH_1GB=1 adds the load benchmarks of a generated 1.08 GB model
# (LoadObjFile/1GB, PeakMemory/LoadObjFile/1GB: about a minute more and 1.1 GB of disk, kept
# next to the benchmark program for later runs).
# Generated models go to build/bench-data/ (never committed). A benchmark program that is
# missing or fails is reported and the others still run; the exit status is 1 if any was.
set -u -o pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BENCH_BUILD:-$ROOT/build/release}"
DATA="$ROOT/build/bench-data"
REPETITIONS="${BENCH_REPETITIONS:-5}"
FILTER="${BENCH_FILTER:-.}"
if [ "${BENCH_1GB:-0}" = 1 ]; then export WIREFRAME_BENCH_1GB=1; fi
EXPECTED_BENCHMARKS="geometry redraw load"
problems=0

say() { printf '\n== %s\n' "$*"; }
warn() {
  printf 'bench.sh: %s\n' "$*" >&2
  problems=1
}

# The last CPU in this process's allowed list ("0-3,8-11" -> 11).
default_cpu() {
  local list last
  list="$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status 2>/dev/null)"
  last="${list##*,}"
  last="${last##*-}"
  printf '%s' "${last:-0}"
}
CPU="${BENCH_CPU:-$(default_cpu)}"
PIN=()
if command -v taskset >/dev/null 2>&1; then
  PIN=(taskset -c "$CPU")
else
  warn "taskset not found: running unpinned"
fi

# -- build -------------------------------------------------------------------------------
say "Configuring and building ($BUILD)"
cd "$ROOT" || exit 1
mkdir -p "$ROOT/build"
if [ -n "${BENCH_BUILD:-}" ]; then
  configure=(cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWIREFRAME_WERROR=ON)
  build=(cmake --build "$BUILD")
else
  configure=(cmake --preset release)
  build=(cmake --build --preset release)
fi
if ! "${configure[@]}" >"$ROOT/build/bench-configure.log" 2>&1; then
  cat "$ROOT/build/bench-configure.log" >&2
  echo "bench.sh: configuring failed" >&2
  exit 1
fi
# Only the program and the benchmarks; -k 0 keeps going past a target that does not build.
targets=(Project1)
for name in $(ninja -C "$BUILD" -t targets all 2>/dev/null | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u); do
  targets+=("$name")
done
if ! "${build[@]}" --target "${targets[@]}" -- -k 0; then
  warn "some targets did not build; running what exists"
fi
mkdir -p "$DATA"

# -- benchmark programs -------------------------------------------------------------------
say "Benchmarks (core $CPU, $REPETITIONS repetitions, medians; full results in $DATA/*.json)"
for name in $EXPECTED_BENCHMARKS; do
  [ -x "$BUILD/bench/bench_$name" ] || warn "bench_$name is missing (bench/$name.cpp not written or not built)"
done
for program in "$BUILD"/bench/bench_*; do
  [ -x "$program" ] || continue
  name="$(basename "$program")"
  say "$name"
  # Each line names its benchmark's own counters (ns per vertex, MB/s, peak memory).
  if ! (cd "$DATA" && "${PIN[@]}" "$program" \
      --benchmark_filter="$FILTER" \
      --benchmark_repetitions="$REPETITIONS" \
      --benchmark_report_aggregates_only=true \
      --benchmark_out="$DATA/$name.json" --benchmark_out_format=json \
      2>&1 | grep -v -E '_(mean|stddev|cv) ' | tee "$DATA/$name.txt"); then
    warn "$name failed"
  fi
done

# -- headless render of a large model ------------------------------------------------------
MODEL="$DATA/grid-100mb.obj"
OUT="$DATA/grid-100mb.bmp"
if [ ! -s "$MODEL" ]; then
  say "Generating $MODEL"
  # A 1140 x 1140 vertex height field split into triangles: 1.30 M vertices, 2.60 M faces,
  # 3.9 M distinct edges, about 100 MB of text. C locale: full stops in the numbers.
  LC_ALL=C awk 'BEGIN {
    n = 1140
    for (j = 0; j < n; j++) for (i = 0; i < n; i++) {
      x = i / (n - 1) * 2 - 1; y = j / (n - 1) * 2 - 1
      printf "v %.6f %.6f %.6f\n", x, y, 0.25 * sin(6 * x) * cos(6 * y)
    }
    for (j = 0; j < n - 1; j++) for (i = 0; i < n - 1; i++) {
      a = j * n + i + 1; b = a + 1; c = a + n; d = c + 1
      printf "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c
    }
  }' >"$MODEL.tmp" && mv "$MODEL.tmp" "$MODEL"
fi

PROJECT1="$BUILD/Project1"
rm -f "$DATA/render.txt"
report() { printf '%s\n' "$*" | tee -a "$DATA/render.txt"; }
if [ ! -x "$PROJECT1" ]; then
  warn "Project1 is missing: no render timing"
elif [ ! -s "$MODEL" ]; then
  warn "could not generate $MODEL"
else
  size_mb="$(awk -v b="$(stat -c %s "$MODEL")" 'BEGIN { printf "%.1f", b / 1e6 }')"
  say "Project1 --render, $size_mb MB model, 900 x 680 (core $CPU, median of 3)"
  RENDER=(env LC_ALL=C "${PIN[@]}" "$PROJECT1" --render "$OUT" "$MODEL")
  if ! "${RENDER[@]}" 2>"$DATA/render.err"; then
    warn "the render failed: $(cat "$DATA/render.err")"
  elif command -v hyperfine >/dev/null 2>&1; then
    hyperfine --runs 3 --style basic --export-json "$DATA/render.json" "${RENDER[*]}" |
      tee -a "$DATA/render.txt"
  else
    times=()
    for _ in 1 2 3; do
      start="$(date +%s.%N)"
      "${RENDER[@]}" 2>/dev/null
      end="$(date +%s.%N)"
      times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
    done
    median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)"
    report "wall time: median ${median} s (runs: ${times[*]} s)"
  fi
  if [ -x /usr/bin/time ]; then
    for mode in render info; do
      if [ "$mode" = render ]; then args=(--render "$OUT" "$MODEL"); else args=(--info "$MODEL"); fi
      peak_kb="$(env LC_ALL=C "${PIN[@]}" /usr/bin/time -f '%M' "$PROJECT1" "${args[@]}" 2>&1 >/dev/null | tail -n 1)"
      report "peak memory of --$mode: $(awk -v k="$peak_kb" 'BEGIN { printf "%.0f", k / 1024 }') MiB (maximum resident set size)"
    done
    # A 20000 x 20000 picture (1.6 GB of BMP): the render's peak above --info's, as a multiple
    # of the file's size, shows whether the picture is copied on its way out.
    info_kb="$peak_kb"
    peak_kb="$(env LC_ALL=C "${PIN[@]}" /usr/bin/time -f '%M' "$PROJECT1" --render "$OUT" \
      --width 20014 --height 20029 "$MODEL" 2>&1 >/dev/null | tail -n 1)"
    if [ -s "$OUT" ]; then
      report "$(awk -v k="$peak_kb" -v i="$info_kb" -v b="$(stat -c %s "$OUT")" 'BEGIN {
        printf "peak memory of --render at 20000 x 20000: %.0f MiB for a %.0f MiB BMP (%.3f times the BMP above --info)",
          k / 1024, b / 1048576, (k - i) * 1024 / b }')"
    else
      warn "the 20000 x 20000 render failed"
    fi
    rm -f "$OUT"
    # The other picture types at the default size: a render may take at most 1.2 times its
    # file's size beyond what --info takes.
    for type in png svg; do
      picture="${OUT%.bmp}.$type"
      peak_kb="$(env LC_ALL=C "${PIN[@]}" /usr/bin/time -f '%M' "$PROJECT1" --render "$picture" "$MODEL" 2>&1 >/dev/null | tail -n 1)"
      report "$(awk -v k="$peak_kb" -v i="$info_kb" -v b="$(stat -c %s "$picture" 2>/dev/null || echo 0)" 'BEGIN {
        printf "peak memory of --render as .'"$type"': %.0f MiB for a %.2f MiB file (%.0f KiB above --info)",
          k / 1024, b / 1048576, k - i }')"
      rm -f "$picture"
    done
  fi
fi

# -- the figures the issues ask for, gathered from above -----------------------------------
say "Summary (medians; the lines above hold every benchmark)"
summary() {  # label, file, pattern
  local lines
  lines="$(grep -E "$3" "$DATA/$2.txt" 2>/dev/null)"
  printf '%s\n' "-- $1"
  if [ -n "$lines" ]; then printf '%s\n' "$lines"; else printf '   (no result)\n'; fi
}
summary "load throughput" bench_load '^LoadObjFile/.*_median'
summary "load peak memory" bench_load '^PeakMemory/LoadObjFile/.*_median'
summary "TransformVertices per vertex" bench_geometry 'TransformVertices.*_median'
summary "RemoveDuplicateEdges per key" bench_geometry 'RemoveDuplicateEdges.*_median'
summary "full Redraw" bench_redraw '(^|_)Redraw/.*_median'
printf '%s\n' "-- Project1 --render of the ~100 MB model"
if [ -s "$DATA/render.txt" ]; then cat "$DATA/render.txt"; else printf '   (no result)\n'; fi

exit "$problems"
