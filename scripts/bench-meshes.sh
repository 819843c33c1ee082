#!/bin/bash
# STL and PLY as a user meets them: a fresh `Project1 --info` process per run on generated
# height fields (a 1.05 GB binary STL of 21 M triangles, a 1.0 GB binary PLY of 26 M vertices
# and 53 M triangles, a 300 MB ASCII STL), pinned to four cores, each run followed by Debian's
# assimp reading the same file on the same cores as a process of its own (bench/assimp:
# aiImportFile, with aiProcess_JoinIdenticalVertices for STL). Prints for each file the
# median and range of both wall times, how many times ours fits in assimp's, and the peak
# resident memory of ours beside the file's size plus 1.5 times its final tables (vertices
# 12 bytes, edges 8 bytes, from --info). Then the in-process load benchmark of the ASCII STL
# beside the OBJ file of the same mesh (MB/s of file; the OBJ reader's quick road), on one core
# and on the four.
#
#   scripts/bench-meshes.sh            (from the repository root or anywhere)
#
# Environment: PROCESS_CPUS (a taskset list; default the first four cores this shell may
# use), PROCESS_RUNS (runs of ours, default 7), ASSIMP_RUNS (default 3; assimp takes tens of
# seconds a file), BENCH_BUILD as in bench.sh. The files are written next to the benchmark
# program on first use (about 2.5 GB of disk), never committed. Needs libassimp-dev for the
# comparison (without it, ours alone).
set -u -o pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BENCH_BUILD:-$ROOT/build/release}"
RUNS="${PROCESS_RUNS:-7}"
ASSIMP_RUNS="${ASSIMP_RUNS:-3}"
CPUS="${PROCESS_CPUS:-$(awk '/^Cpus_allowed_list:/ {split($2, r, "[-,]"); print r[1] "-" r[1] + 3}' /proc/self/status)}"
PIN=(taskset -c "$CPUS")
DATA="$BUILD/bench"

cd "$ROOT" || exit 1
if [ -n "${BENCH_BUILD:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  cmake --preset release >/dev/null
fi
cmake --build "$BUILD" --target Project1 bench_meshes || exit 1
ASSIMP="$BUILD/bench/assimp_load"
cmake --build "$BUILD" --target assimp_load >/dev/null 2>&1 || ASSIMP=""
"$BUILD/bench/bench_meshes" --write-large-models || exit 1

# Prints "wall user system peak-KiB" of one run of the command (GNU time).
timed() {
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

for name in mesh-field-1gb.stl mesh-field-1gb.ply mesh-field-300mb.stl; do
  model="$DATA/$name"
  ours=() theirs=() peaks=()
  for ((run = 0; run < RUNS; run++)); do
    read -r wall _ _ peak < <(timed env LC_ALL=C "${PIN[@]}" "$BUILD/Project1" --info "$model")
    ours+=("$wall") peaks+=("$peak")
    if [ -n "$ASSIMP" ] && [ "$run" -lt "$ASSIMP_RUNS" ]; then
      read -r wall _ _ _ < <(timed "${PIN[@]}" "$ASSIMP" "$model")
      theirs+=("$wall")
    fi
  done
  info="$("$BUILD/Project1" --info "$model")"
  vertices=$(sed -n 's/^vertices: //p' <<<"$info")
  edges=$(sed -n 's/^edges: //p' <<<"$info")
  bytes=$(stat -L -c %s "$model")
  ourMedian=$(printf '%s\n' "${ours[@]}" | median)
  printf '%s (%s bytes, %s vertices, %s edges), cores %s\n' "$name" "$bytes" "$vertices" "$edges" "$CPUS"
  printf '  Project1 --info  median %s s  range %s s  (%d runs)\n' "$ourMedian" \
    "$(printf '%s\n' "${ours[@]}" | range)" "${#ours[@]}"
  if [ "${#theirs[@]}" -gt 0 ]; then
    theirMedian=$(printf '%s\n' "${theirs[@]}" | median)
    printf '  assimp           median %s s  range %s s  (%d runs): %.1f times ours\n' "$theirMedian" \
      "$(printf '%s\n' "${theirs[@]}" | range)" "${#theirs[@]}" \
      "$(awk -v a="$theirMedian" -v b="$ourMedian" 'BEGIN { print a / b }')"
  fi
  awk -v peak="$(printf '%s\n' "${peaks[@]}" | median)" -v bytes="$bytes" -v v="$vertices" -v e="$edges" \
    'BEGIN { tables = v * 12 + e * 8; budget = bytes + 1.5 * tables
             printf "  peak memory %.0f MiB; file + 1.5 x final tables (%.0f MiB) = %.0f MiB\n",
               peak / 1024, tables / 1048576, budget / 1048576 }'
done

printf '\nIn process, MB/s of file (ASCII STL beside the OBJ file of the same mesh):\n'
for cores in "${CPUS%%-*}" "$CPUS"; do
  printf '  cores %s\n' "$cores"
  taskset -c "$cores" "$BUILD/bench/bench_meshes" --benchmark_filter='mesh-field-60mb' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /^MB\/s=/) print "    " $1, $i }'
done
