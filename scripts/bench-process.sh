#!/bin/bash
# Whole-process figures, as a user meets them: a fresh `Project1 --info` process per run on
# the load benchmark's 75 MB model, pinned to four cores. Three conditions, taken in turn in
# every round so that the machine's state of the moment falls on all of them alike:
#   quiet                the run right after another run of the program
#   after 2 GB freed     the run right after another process touched and freed 2 GB
#   after tinyobjloader  the run right after the load benchmark's tinyobjloader process (its
#                        own process, one thread: PeakMemory/TinyObjLoader/75MB), whose wall
#                        time is given too, with how many times ours fits in it
# Each line gives the median and the range of the wall time, and the medians of user and
# system time (bash's time: millisecond resolution, nothing forked around the run).
#
#   scripts/bench-process.sh            (from the repository root or anywhere)
#
# Environment: PROCESS_CPUS (a taskset list; default the first four cores this shell may
# use), PROCESS_RUNS (rounds, default 10), PROCESS_1GB=1 adds three --info runs of the 1.08 GB
# model with their peak memory (the model is generated on first use: about a minute and
# 1.1 GB of disk), BENCH_BUILD as in bench.sh. The models are the load benchmark's, generated
# next to it on first use.
set -u -o pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BENCH_BUILD:-$ROOT/build/release}"
RUNS="${PROCESS_RUNS:-10}"
PROJECT1="$BUILD/Project1"
BENCH_LOAD="$BUILD/bench/bench_load"
MODEL="$BUILD/bench/load-torus-75mb.obj"
HUGE_MODEL="$BUILD/bench/load-torus-1gb.obj"

# The first four CPUs of this process's allowed list ("0-3,8-11" -> 0-3).
default_cpus() {
  awk '/^Cpus_allowed_list:/ {
    n = split($2, ranges, ","); taken = 0; out = ""
    for (r = 1; r <= n && taken < 4; r++) {
      split(ranges[r], ends, "-"); last = (ends[2] == "" ? ends[1] : ends[2])
      for (c = ends[1]; c <= last && taken < 4; c++) { out = out (taken ? "," : "") c; taken++ }
    }
    print out
  }' /proc/self/status
}
CPUS="${PROCESS_CPUS:-$(default_cpus)}"
command -v taskset >/dev/null 2>&1 || { echo "bench-process.sh: taskset is needed" >&2; exit 1; }
PIN=(taskset -c "$CPUS")

cd "$ROOT" || exit 1
if [ -n "${BENCH_BUILD:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$BUILD" --target Project1 bench_load || exit 1
else
  cmake --preset release >/dev/null && cmake --build --preset release --target Project1 bench_load ||
    exit 1
fi

TINY=("${PIN[@]}" "$BENCH_LOAD" --benchmark_filter='^PeakMemory/TinyObjLoader/75MB/')
INFO=(env LC_ALL=C "${PIN[@]}" "$PROJECT1" --info)
"${TINY[@]}" >/dev/null 2>&1 || { echo "bench-process.sh: $BENCH_LOAD failed" >&2; exit 1; }
[ -s "$MODEL" ] || { echo "bench-process.sh: $MODEL was not generated" >&2; exit 1; }

# Runs the command and prints "wall user system" in seconds.
timed() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1
}
hog() {  # one read of 2000 MB into dd's buffer touches every page of it; dd then exits
  dd if=/dev/zero of=/dev/null bs=2000M count=1 iflag=fullblock 2>/dev/null
}

quiet=() afterFree=() afterTiny=() tiny=()
printf '== Project1 --info of %s (%s MB), cores %s, %s rounds\n' "$(basename "$MODEL")" \
  "$(awk -v b="$(stat -L -c %s "$MODEL")" 'BEGIN { printf "%.0f", b / 1e6 }')" "$CPUS" "$RUNS"
for ((round = 0; round < RUNS; round++)); do
  timed "${INFO[@]}" "$MODEL" >/dev/null
  quiet+=("$(timed "${INFO[@]}" "$MODEL")")
  hog
  afterFree+=("$(timed "${INFO[@]}" "$MODEL")")
  tiny+=("$(timed "${TINY[@]}")")
  afterTiny+=("$(timed "${INFO[@]}" "$MODEL")")
  printf '.' >&2
done
printf '\n' >&2

# Reads "wall user system" lines; prints the wall median, its range and the other medians.
summary() {
  sort -n | awk '{ w[NR] = $1; u[NR] = $2; s[NR] = $3 }
    function median(a, n,   b, i, j, t) {
      for (i = 1; i <= n; i++) b[i] = a[i]
      for (i = 2; i <= n; i++) for (j = i; j > 1 && b[j - 1] > b[j]; j--) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t }
      return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
    }
    END { printf "%.3f %.3f %.3f %.3f %.3f", median(w, NR), w[1], w[NR], median(u, NR), median(s, NR) }'
}
line() {  # label, summary
  read -r wall low high user sys <<<"$2"
  printf '%-20s wall median %s s [%s-%s]  user %s  sys %s' "$1" "$wall" "$low" "$high" "$user" "$sys"
}
q="$(printf '%s\n' "${quiet[@]}" | summary)"
f="$(printf '%s\n' "${afterFree[@]}" | summary)"
a="$(printf '%s\n' "${afterTiny[@]}" | summary)"
t="$(printf '%s\n' "${tiny[@]}" | summary)"
line "quiet" "$q"; printf '\n'
line "after 2 GB freed" "$f"
awk -v f="${f%% *}" -v q="${q%% *}" 'BEGIN { printf "  -> %.2f times quiet\n", f / q }'
line "after tinyobjloader" "$a"; printf '\n'
line "  tinyobjloader" "$t"
awk -v t="${t%% *}" -v a="${a%% *}" 'BEGIN { printf "  -> %.1f times ours after it\n", t / a }'

if [ "${PROCESS_1GB:-0}" = 1 ]; then
  if [ ! -s "$HUGE_MODEL" ]; then
    WIREFRAME_BENCH_1GB=1 "${PIN[@]}" "$BENCH_LOAD" --benchmark_filter='^$' >/dev/null 2>&1
  fi
  printf '== Project1 --info of %s, cores %s, 3 runs\n' "$(basename "$HUGE_MODEL")" "$CPUS"
  for _ in 1 2 3; do
    if [ -x /usr/bin/time ]; then
      peak="$(env LC_ALL=C "${PIN[@]}" /usr/bin/time -f '%M' "$PROJECT1" --info "$HUGE_MODEL" 2>&1 >/dev/null |
        tail -n 1)"
      printf 'peak memory %s MiB; ' "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')"
    fi
    read -r wall user sys <<<"$(timed "${INFO[@]}" "$HUGE_MODEL")"
    printf 'wall %s s  user %s  sys %s\n' "$wall" "$user" "$sys"
  done
fi
