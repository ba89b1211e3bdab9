#!/usr/bin/env bash
# Start-up of the desktop program: from the process start to its window mapped on an X server
# (Xvfb), with a fresh data folder each time and with a file named on the command line.
#   bench/bench_startup.sh [BUILD_DIR]    (default build/)
#   RUNS=10 SIZE_MB=5                     starts per case, size of the large file
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
app=$build/bin/quorbel
[ -x "$app" ] || { echo "no $app: build quorbel first" >&2; exit 1; }
if [ -z "${QUORBEL_BENCH_DISPLAY:-}" ]; then
  QUORBEL_BENCH_DISPLAY=1 exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
fi
runs=${RUNS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work QT_QPA_PLATFORM=xcb
python3 - "$work" "${SIZE_MB:-5}" <<'PY'
import os, sys
work, size = sys.argv[1], int(sys.argv[2])
line = 'static int value_%d = %d * 3; /* comment */\n'
with open(os.path.join(work, 'sample.c'), 'w') as f:
    for n in range(2000):
        f.write(line % (n, n))
with open(os.path.join(work, 'big.c'), 'w') as f:
    n = 0
    while f.tell() < size * 1024 * 1024:
        f.write(line % (n, n)); n += 1
PY

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# One start: prints the milliseconds until a visible window titled $1 exists.
one_start() {
  local title=$1; shift
  rm -rf "$work/data"; cp -r "$build/bin/data" "$work/data"
  local t0 t1 pid
  t0=$(now_ms)
  QUORBEL_DATA=$work/data "$app" "$@" >/dev/null 2>&1 &
  pid=$!
  while :; do
    for id in $(xdotool search --onlyvisible --name '^Quorbel' 2>/dev/null); do
      [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$title" ] && break 2
    done
    kill -0 $pid 2>/dev/null || { echo "quorbel ended before its window showed" >&2; return 1; }
  done
  t1=$(now_ms)
  kill $pid; wait $pid 2>/dev/null
  echo $((t1 - t0))
}

report() {
  local name=$1; shift
  local times=()
  for _ in $(seq "$runs"); do times+=("$(one_start "$@")") || return 1; done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$name" '{a[NR]=$1} END {
    printf "%-28s median %4d ms   min %4d ms   max %4d ms   (%d starts)\n", n, a[int((NR+1)/2)], a[1], a[NR], NR }'
}

echo "quorbel start-up to a mapped window (goal: under 500 ms)"
report "empty window" "Quorbel v1.0.0"
report "x Indent sample.c (2000 lines)" "Quorbel v1.0.0 - [$work/sample.c]" x Indent "$work/sample.c"
report "x Indent big.c (${SIZE_MB:-5} MB)" "Quorbel v1.0.0 - [$work/big.c]" x Indent "$work/big.c"
