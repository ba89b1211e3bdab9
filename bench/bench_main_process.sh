#!/bin/sh
# Peak memory of quorbel-convert's own process (its workers and HTML Tidy not counted): the files
# are converted in worker processes, so the run itself should stay small whatever the batch.
#   bench/bench_main_process.sh [build-dir] [FILES] [MB]   (default: build, 5000 files, 100 MB)
#   JOBS=1 bench/bench_main_process.sh ...                 the runs with -j 1 (default: one per core)
# Cases: FILES small files to HTML (the formatter's single run over all of them, with its report on
# every line) and to PDF; one input of MB megabytes to HTML (the formatter's report on it is several
# times its size) and PDF.
set -eu
BUILD=${1:-build}
FILES=${2:-5000}
MB=${3:-100}
JOBS=${JOBS:+-j $JOBS}
CLI="$BUILD/bin/quorbel-convert"
[ -x "$CLI" ] || { echo "no $CLI: build quorbel-convert first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/data" "$WORK/many" "$WORK/big"
cp -r "$BUILD/bin/data/." "$WORK/data/"

# VmHWM of the process, read until it ends (the high-water mark only grows).
peak_of() {
  "$@" > /dev/null 2> "$WORK/err" &
  pid=$!
  hwm=0
  while kill -0 "$pid" 2> /dev/null; do
    v=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2> /dev/null || true)
    [ -n "$v" ] && hwm=$v
    sleep 0.05
  done
  wait "$pid" || { echo "  (failed: $(grep -m1 -v '^\[' "$WORK/err" | cut -c1-120))" >&2; }
  echo "$hwm"
}

# Small files of 40 lines of C, as bench_all.sh makes them: HTML Tidy reports on every line.
awk -v files="$FILES" -v dir="$WORK/many" 'BEGIN {
  for (i = 0; i < files; i++) {
    f = sprintf("%s/f%05d.c", dir, i)
    for (k = 0; k < 40; k++) { n = i * 40 + k; printf "static int value_%d = %d * 3; /* comment %d */ if (value_%d > 10) return \"text\";\n", n, n, n, n > f }
    close(f)
  } }'

awk -v mb="$MB" 'BEGIN { n = 0; while (n < mb * 1048576) { i++; l = sprintf("static int value_%d = %d; /* running total (%d) */\n", i, i * 7, i); printf "%s", l; n += length(l) } }' > "$WORK/big/in.c"

printf '%-34s %12s\n' case "peak KB"
for f in html pdf; do
  printf '%-34s %12s\n' "$FILES small files to $f" "$(peak_of "$CLI" --data "$WORK/data" -q $JOBS --mask '*.c' --to "$f" "$WORK/many")"
done
for f in html pdf; do
  printf '%-34s %12s\n' "one $MB MB input to $f" "$(peak_of "$CLI" --data "$WORK/data" -q $JOBS --to "$f" "$WORK/big/in.c")"
done
