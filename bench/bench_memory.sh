#!/bin/sh
# Peak memory (maximum resident set size) and time of converting a large source file to every
# format, and of the page engines with and without ProcessAfterEachPage at two input sizes.
#   bench/bench_memory.sh [build-dir] [MB]        (default: build, 50 MB)
#   FORMATS="pdf png" EACH_PAGE_MB="2 8" bench/bench_memory.sh build 50
# Needs quorbel-convert and bench_memory built, and /usr/bin/time (package time).
set -eu
BUILD=${1:-build}
MB=${2:-50}
CLI="$BUILD/bin/quorbel-convert"
PAGES="$BUILD/bench/bench_memory"
[ -x "$CLI" ] || { echo "no $CLI: build quorbel-convert first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
FORMATS=${FORMATS:-"html rtf pdf xls wk1 wb1 bmp png jpg svg emf"}
EACH_PAGE_MB=${EACH_PAGE_MB:-"2 8"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/data" "$WORK/out"
cp -r "$BUILD/bin/data/." "$WORK/data/"

source_of() { # MB FILE: C-like lines of about 60 bytes
  awk -v mb="$1" 'BEGIN { n = 0; while (n < mb * 1048576) { i++; l = sprintf("static int value_%d = %d; /* running total (%d) */\n", i, i * 7, i); printf "%s", l; n += length(l) } }' > "$2"
}

# peak KB and seconds of a command, its output files removed afterwards
# (a failed run still counts: sheet formats refuse a text taller than a sheet only at the end)
measure() {
  /usr/bin/time -f "%M %e" -o "$WORK/time" "$@" > /dev/null 2> "$WORK/err" ||
    grep -m1 -v '^\[' "$WORK/err" | cut -c1-160 >> "$WORK/failures"
  rm -rf "$WORK/out"/*
  cat "$WORK/time" | tail -1
}

# the rendering's own peak KB, as bench_memory prints it
render_peak() {
  "$PAGES" "$@" 2>> "$WORK/failures" | sed -n 's/.*render peak \([0-9]*\) KB.*/\1/p'
  rm -rf "$WORK/out"/*
}

source_of "$MB" "$WORK/in.c"
size=$(wc -c < "$WORK/in.c")
echo "input: $size bytes, $(wc -l < "$WORK/in.c") lines"
printf '%-6s %12s %8s %10s\n' format "peak KB" "x input" seconds
for f in $FORMATS; do
  set -- $(measure "$CLI" --data "$WORK/data" --to "$f" -o "$WORK/out/o.$f" "$WORK/in.c")
  printf '%-6s %12s %8.1f %10s\n' "$f" "$1" "$(echo "$1 * 1024 / $size" | bc -l)" "$2"
done

[ -x "$PAGES" ] || { echo "no $PAGES: build bench_memory for the ProcessAfterEachPage figures" >&2; exit 0; }
echo
echo "page engines, peak KB of the rendering (after the export): all pages kept until the end / each"
echo "page written as the next starts"
for mb in $EACH_PAGE_MB; do source_of "$mb" "$WORK/in$mb.c"; done
printf '%-6s' format
for mb in $EACH_PAGE_MB; do printf ' %20s' "${mb} MB kept/each"; done
echo
for f in pdf xls wk1 wb1 bmp png jpg svg; do
  case " $FORMATS " in *" $f "*) ;; *) continue ;; esac
  printf '%-6s' "$f"
  for mb in $EACH_PAGE_MB; do
    kept=$(render_peak "$f" "$WORK/in$mb.c" "$WORK/out/o.$f")
    each=$(render_peak "$f" "$WORK/in$mb.c" "$WORK/out/o.$f" --each-page)
    printf ' %20s' "$kept/$each"
  done
  echo
done
[ -s "$WORK/failures" ] && { echo; echo "failed runs (peak memory above still measured):"; sort -u "$WORK/failures"; }
exit 0
