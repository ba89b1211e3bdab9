#!/bin/sh
# PNG pages of a 1 MB source file on one core, beside pdftoppm (of the same document's PDF at 96 dpi)
# and pygmentize's PNG formatter. Usage: bench/bench_image.sh [build-dir]
set -eu
BUILD=${1:-build}
CLI="$BUILD/bin/quorbel-convert"
[ -x "$CLI" ] || { echo "no $CLI: build quorbel-convert first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ONE="taskset -c 0"
command -v taskset >/dev/null || ONE=""

# About 1 MB of C-like source.
awk 'BEGIN { n = 0; while (n < 1048576) { i++; l = sprintf("static int value_%d = %d; /* running total of the block (%d) */\n", i, i * 7, i); printf "%s", l; n += length(l) } }' > "$WORK/src.c"
echo "input: $(wc -c < "$WORK/src.c") bytes, $(wc -l < "$WORK/src.c") lines"

now() { date +%s.%N; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

t0=$(now)
$ONE "$CLI" --to png -o "$WORK/q.png" "$WORK/src.c" > /dev/null
t1=$(now)
pages=$(ls "$WORK"/q*.png | wc -l)
qs=$(echo "$t1 - $t0" | bc -l)
printf 'quorbel-convert --to png: %d pages in %.2f s = %.1f pages/s\n' "$pages" "$qs" "$(echo "$pages / $qs" | bc -l)"
if [ -x /usr/bin/time ]; then
  rm -f "$WORK"/q*.png
  echo "  peak memory: $(peak $ONE "$CLI" --to png -o "$WORK/q.png" "$WORK/src.c") KB"
fi

"$CLI" --to pdf --embed-fonts full -o "$WORK/q.pdf" "$WORK/src.c" > /dev/null
if command -v pdftoppm > /dev/null; then
  t0=$(now)
  $ONE pdftoppm -png -r 96 "$WORK/q.pdf" "$WORK/ppm"
  t1=$(now)
  n=$(ls "$WORK"/ppm*.png | wc -l)
  s=$(echo "$t1 - $t0" | bc -l)
  printf 'pdftoppm -png -r 96 (same document): %d pages in %.2f s = %.1f pages/s\n' "$n" "$s" "$(echo "$n / $s" | bc -l)"
fi
PYG=/usr/bin/pygmentize
[ -x "$PYG" ] || PYG=$(command -v pygmentize || true)
if [ -n "$PYG" ]; then
  t0=$(now)
  if $ONE "$PYG" -l c -f png -o "$WORK/pyg.png" "$WORK/src.c" 2> "$WORK/pyg.err"; then
    t1=$(now)
    printf 'pygmentize -f png (one picture of the whole file): %.2f s, %s\n' "$(echo "$t1 - $t0" | bc -l)" \
      "$(identify -format '%wx%h' "$WORK/pyg.png" 2>/dev/null || echo '?')"
  else
    echo "pygmentize -f png failed: $(tail -1 "$WORK/pyg.err")"
  fi
fi
