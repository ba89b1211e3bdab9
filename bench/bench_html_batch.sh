#!/usr/bin/env bash
# The folder of small files to HTML at -j 1 and at -j CORES against the machine's parallel capacity
# (CORES copies of one single-file HTML job against one copy), as bench_all.sh measures them, in
# interleaved rounds with medians; also the batch with a formatter that only writes its report (the
# writer phase alone). Prints the load average beside the figures.
#   bench/bench_html_batch.sh [BUILD_DIR]     (default build/)
#   FILES=500 ROUNDS=3 CORES=$(nproc)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/quorbel-convert
[ -x "$cli" ] || { echo "no $cli: build quorbel-convert first" >&2; exit 1; }
files=${FILES:-500}
rounds=${ROUNDS:-3}
cores=${CORES:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/html_folders.sh"
html_folders "$build" "$work"
export SOURCE_DATE_EPOCH=0

python3 - "$work" "$files" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
line = 'static int value_{0} = {0} * 3; /* comment {0} */ if (value_{0} > 10) return "text";\n'
os.mkdir(os.path.join(work, 'small'))
for i in range(count):
    with open(os.path.join(work, 'small', 'f%03d.txt' % i), 'w') as f:
        f.write(''.join(line.format(i * 40 + k) for k in range(40)))
PY

job() { for k in $(seq 20); do "$cli" --data "$work/data" -q --to html -o "$work/cap/$1-$k.html" "$work/small/f000.txt"; done; }
export -f job
export cli work
# wall seconds of one run of the command
wall() { /usr/bin/time -f '%e' -o "$work/time.txt" "$@" > /dev/null 2>&1; tail -1 "$work/time.txt"; }
batch() { # DATA JOBS
  rm -rf "$work/out" && mkdir "$work/out"
  wall "$cli" --data "$1" -q -j "$2" --to html -o "$work/out/" "$work/small"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -a c1 cn s1 sn rn
for r in $(seq "$rounds"); do
  mkdir -p "$work/cap"
  c1+=("$(wall bash -c 'job one')")
  cn+=("$(wall bash -c "for i in \$(seq $cores); do job p\$i & done; wait")")
  rm -rf "$work/cap"
  s1+=("$(batch "$work/data" 1)")
  sn+=("$(batch "$work/data" "$cores")")
  rn+=("$(batch "$work/raw" "$cores")")
  echo "round $r: one job ${c1[-1]} s, $cores jobs ${cn[-1]} s, batch -j 1 ${s1[-1]} s, -j $cores ${sn[-1]} s," \
    "writer alone -j $cores ${rn[-1]} s; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
t1=$(median "${c1[@]}") tn=$(median "${cn[@]}") b1=$(median "${s1[@]}") bn=$(median "${sn[@]}")
capacity=$(echo "$cores * $t1 / $tn" | bc -l)
speedup=$(echo "$b1 / $bn" | bc -l)
echo "uptime: $(uptime)"
printf 'capacity: %d copies of one single-file HTML job did %.2f times the work of one\n' "$cores" "$capacity"
printf '%s-file HTML batch: -j 1 %.2f s, -j %d %.2f s (writer alone %.2f s), speed-up %.2f\n' "$files" "$b1" \
  "$cores" "$bn" "$(median "${rn[@]}")" "$speedup"
printf 'share of the capacity: %.2f (goal: at least 0.8)\n' "$(echo "$speedup / $capacity" | bc -l)"
