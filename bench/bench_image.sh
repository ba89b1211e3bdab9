#!/bin/sh
# Page pictures of one source file: pages per second of quorbel-convert for each page format, then
# pdftoppm (of the same document's PDF at 96 dpi) and pygmentize's PNG formatter on PNG.
# Usage: bench/bench_image.sh [build-dir]
#   SIZE_MB=1          size of the C-like source (5: the large-file goal)
#   FORMATS=png        page formats to time, e.g. "png bmp jpg svg emf"
#   CPUS=0             cores the runs may use (taskset list: "0", "0,1", "all" for every core)
#   RUNS=1             runs of each; the median is printed
#   REF=               another quorbel-convert, run alternately with ours (before and after)
#   PEERS=1            0: leave out pdftoppm and pygmentize
set -eu
BUILD=${1:-build}
CLI="$BUILD/bin/quorbel-convert"
[ -x "$CLI" ] || { echo "no $CLI: build quorbel-convert first" >&2; exit 1; }
SIZE_MB=${SIZE_MB:-1}
FORMATS=${FORMATS:-png}
CPUS=${CPUS:-0}
RUNS=${RUNS:-1}
REF=${REF:-}
PEERS=${PEERS:-1}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PIN=""
if [ "$CPUS" != all ] && command -v taskset >/dev/null; then PIN="taskset -c $CPUS"; fi

# C-like source of SIZE_MB megabytes.
awk -v size="$SIZE_MB" 'BEGIN { n = 0; while (n < size * 1048576) { i++; l = sprintf("static int value_%d = %d; /* running total of the block (%d) */\n", i, i * 7, i); printf "%s", l; n += length(l) } }' > "$WORK/src.c"
echo "input: $(wc -c < "$WORK/src.c") bytes, $(wc -l < "$WORK/src.c") lines; cores: $CPUS; $(uptime | sed 's/.*load/load/')"

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# one BINARY FORMAT: wall seconds, user+system seconds and pages of one run.
one() {
  rm -rf "$WORK/out"
  mkdir "$WORK/out"
  t0=$(now)
  /usr/bin/time -f '%U %S' -o "$WORK/cpu" $PIN "$1" -q --to "$2" -o "$WORK/out/q.$2" "$WORK/src.c" > /dev/null
  t1=$(now)
  pages=$(ls "$WORK/out" | grep -c "^q[0-9]*\.$2\$")
  echo "$(echo "$t1 - $t0" | bc -l) $(awk '{ print $1 + $2 }' "$WORK/cpu") $pages"
}

for f in $FORMATS; do
  : > "$WORK/ours"
  : > "$WORK/ref"
  i=0
  while [ $i -lt "$RUNS" ]; do
    one "$CLI" "$f" >> "$WORK/ours"
    [ -n "$REF" ] && one "$REF" "$f" >> "$WORK/ref"
    i=$((i + 1))
  done
  for who in ours ref; do
    [ -s "$WORK/$who" ] || continue
    wall=$(cut -d' ' -f1 "$WORK/$who" | median)
    cpu=$(cut -d' ' -f2 "$WORK/$who" | median)
    pages=$(cut -d' ' -f3 "$WORK/$who" | median)
    name="quorbel-convert"
    [ "$who" = ref ] && name="reference"
    printf '%s --to %s: %d pages in %.2f s = %.1f pages/s (CPU %.1f s, %.1f ms a page; median of %d)\n' \
      "$name" "$f" "$pages" "$wall" "$(echo "$pages / $wall" | bc -l)" "$cpu" \
      "$(echo "$cpu * 1000 / $pages" | bc -l)" "$RUNS"
  done
done
echo "after: $(uptime | sed 's/.*load/load/')"
if [ -x /usr/bin/time ]; then
  rm -rf "$WORK/out"
  mkdir "$WORK/out"
  f=${FORMATS%% *}
  echo "  peak memory (--to $f): $(/usr/bin/time -f %M $PIN "$CLI" -q --to "$f" -o "$WORK/out/q.$f" "$WORK/src.c" 2>&1 >/dev/null | tail -1) KB"
fi
[ "$PEERS" = 1 ] || exit 0

"$CLI" --to pdf --embed-fonts full -o "$WORK/q.pdf" "$WORK/src.c" > /dev/null
if command -v pdftoppm > /dev/null; then
  t0=$(now)
  $PIN pdftoppm -png -r 96 "$WORK/q.pdf" "$WORK/ppm"
  t1=$(now)
  n=$(ls "$WORK"/ppm*.png | wc -l)
  s=$(echo "$t1 - $t0" | bc -l)
  printf 'pdftoppm -png -r 96 (same document): %d pages in %.2f s = %.1f pages/s\n' "$n" "$s" "$(echo "$n / $s" | bc -l)"
fi
PYG=/usr/bin/pygmentize
[ -x "$PYG" ] || PYG=$(command -v pygmentize || true)
if [ -n "$PYG" ]; then
  t0=$(now)
  if $PIN "$PYG" -l c -f png -o "$WORK/pyg.png" "$WORK/src.c" 2> "$WORK/pyg.err"; then
    t1=$(now)
    printf 'pygmentize -f png (one picture of the whole file): %.2f s, %s\n' "$(echo "$t1 - $t0" | bc -l)" \
      "$(identify -format '%wx%h' "$WORK/pyg.png" 2>/dev/null || echo '?')"
  else
    echo "pygmentize -f png failed: $(tail -1 "$WORK/pyg.err")"
  fi
fi
