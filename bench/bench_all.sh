#!/usr/bin/env bash
# quorbel-convert against its peers on the same inputs in the same run: a large source file and a
# folder of small files, wall time and peak memory per format, printed as one table.
#   bench/bench_all.sh [BUILD_DIR]      (default build/)
#   SIZE_MB=5 FILES=500 TIMEOUT=600     override the inputs and the bound of each run
#   SECTIONS="big small"                 which part to run: the large file, the folder, or both
#   PICTURE_MB=1                         size of the cut the BMP pages are made of (a page is 2.7 MB)
# WK1 and WB1 convert the first 6000 lines: their sheets end at row 8192.
# Peers get the same plain text we convert (no highlighting on either side); HTML Tidy is timed
# apart on our own markup; picture pages are compared with renderers making pages of the same
# document (Ghostscript with antialiasing, pdftoppm).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/quorbel-convert
[ -x "$cli" ] || { echo "no $cli: build quorbel-convert first" >&2; exit 1; }
size_mb=${SIZE_MB:-5}
picture_mb=${PICTURE_MB:-1}
files=${FILES:-500}
limit=${TIMEOUT:-600}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/bin/data" "$work/data"
# A data folder whose formatter only writes its (empty) report: the HTML writer timed alone, and
# its markup for timing Tidy by itself.
cp -r "$build/bin/data" "$work/raw"
rm -f "$work/raw/tidy"
printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = -f ] && : > "$2"; shift; done\nexit 0\n' > "$work/raw/tidy"
chmod +x "$work/raw/tidy"
export SOURCE_DATE_EPOCH=0

# Inputs: C-like source, the large one and the small ones cut from the same text.
python3 - "$work" "$size_mb" "$files" "$picture_mb" <<'PY'
import os, sys
work, size, count, picture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
line = 'static int value_{0} = {0} * 3; /* comment {0} */ if (value_{0} > 10) return "text";\n'
with open(os.path.join(work, 'big.c'), 'w') as f:
    n = 0
    while f.tell() < size * 1024 * 1024:
        f.write(line.format(n)); n += 1
with open(os.path.join(work, 'big.c')) as f, open(os.path.join(work, 'cut.c'), 'w') as g:
    g.write(f.read(picture * 1024 * 1024).rsplit('\n', 1)[0] + '\n')
# A Lotus or Quattro Pro sheet holds 8192 rows: its input is the part of the text that fits.
with open(os.path.join(work, 'big.c')) as f, open(os.path.join(work, 'sheet.c'), 'w') as g:
    g.writelines(f.readlines()[:6000])
os.mkdir(os.path.join(work, 'small'))
for i in range(count):
    with open(os.path.join(work, 'small', 'f%03d.txt' % i), 'w') as f:
        f.write(''.join(line.format(i * 40 + k) for k in range(40)))
PY

printf '%-10s %-6s %-34s %10s %12s\n' input format tool "wall (s)" "peak (MB)"
# row INPUT FORMAT TOOL COMMAND...: one measured run (a bash -c string for pipelines and loops).
row() {
  local input=$1 format=$2 tool=$3
  shift 3
  local t="$work/time.txt"
  if timeout "$limit" /usr/bin/time -f '%e %M' -o "$t" "$@" > /dev/null 2> "$work/err.txt"; then
    read -r wall kb < "$t"
    printf '%-10s %-6s %-34s %10s %12.1f\n' "$input" "$format" "$tool" "$wall" "$(echo "$kb / 1024" | bc -l)"
  else
    wall=
    printf '%-10s %-6s %-34s %10s %12s\n' "$input" "$format" "$tool" "failed" "-"
  fi
}
q() { "$cli" --data "$work/data" -q "$@"; }
export -f q 2>/dev/null
pyg=/usr/bin/pygmentize
# Older paps write PostScript only; ps2pdf then makes the PDF.
if paps --help-all 2>&1 | grep -q -- '--format'; then paps_pdf='paps --format=pdf'; else paps_pdf='paps'; fi
paps_pipe() { [ "$paps_pdf" = paps ] && echo "| ps2pdf - -"; }
# Plain text through each peer, as our plain path writes it.
peers_file() { # FORMAT FILE OUT
  local f=$1 in=$2 out=$3
  case $f in
  html | rtf | svg)
    command -v highlight > /dev/null && row "$label" "$f" "highlight (plain)" highlight -S txt -O "$f" -i "$in" -o "$out.hl.$f"
    [ -x $pyg ] && row "$label" "$f" "pygmentize (plain)" $pyg -l text -f "$f" -o "$out.pg.$f" "$in"
    [ "$f" != svg ] && command -v enscript > /dev/null && row "$label" "$f" "enscript (plain)" \
      enscript -q --language="$f" -o "$out.en.$f" "$in"
    ;;
  html-tidy)
    # The formatter alone, on the markup our writer made, with our configuration.
    row "$label" html "quorbel-convert, writer alone" "$cli" --data "$work/raw" -q --to html -o "$out.raw.html" "$in"
    row "$label" html "tidy alone on our markup" bash -c \
      "tidy -config '$work/data/tdy_config.txt' -q -o /dev/null -f /dev/null '$out.raw.html'; [ \$? -le 1 ]"
    ;;
  png)
    # Pages of the same document: our PDF rendered by Ghostscript and by poppler at 96 dpi, each
    # bounded to two minutes (a renderer takes over a minute for 1 MB of text).
    "$cli" --data "$work/data" -q --to pdf -o "$out.ref.pdf" "$in" 2> /dev/null
    command -v gs > /dev/null && limit=120 row "$label" png "gs pages of our PDF (antialiased)" gs -q -dNOPAUSE \
      -dBATCH -sDEVICE=png16m -r96 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="$out.gs%d.png" "$out.ref.pdf"
    command -v pdftoppm > /dev/null && limit=120 row "$label" png "pdftoppm pages of our PDF" pdftoppm -png -r 96 \
      "$out.ref.pdf" "$out.pp"
    command -v enscript > /dev/null && command -v gs > /dev/null && limit=120 row "$label" png "enscript + gs pages" bash -c \
      "enscript -q -o - '$in' | gs -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r96 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile='$out.eg%d.png' -"
    ;;
  pdf)
    command -v enscript > /dev/null && row "$label" pdf "enscript + ps2pdf" bash -c \
      "enscript -q -o - '$in' | ps2pdf - '$out.en.pdf'"
    # paps lays out a large file in minutes: it gets a minute, so the whole run stays short.
    command -v paps > /dev/null && limit=60 row "$label" pdf "paps" bash -c "$paps_pdf '$in' $(paps_pipe) > '$out.pa.pdf'"
    ;;
  esac
}

formats=(html rtf pdf xls wk1 wb1 bmp png jpg svg emf)
sections=${SECTIONS:-big small}
label="${size_mb}MB"
[[ " $sections " == *" big "* ]] && for f in "${formats[@]}"; do
  in=$work/big.c label="${size_mb}MB"
  [ "$f" = bmp ] && in=$work/cut.c label="${picture_mb}MB"
  [ "$f" = wk1 ] || [ "$f" = wb1 ] && in=$work/sheet.c label="6000 lines"
  row "$label" "$f" "quorbel-convert" "$cli" --data "$work/data" -q --to "$f" -o "$work/big.$f" "$in"
  peers_file "$f" "$in" "$work/big"
  [ "$f" = html ] && peers_file html-tidy "$in" "$work/big"
  rm -f "$work"/big*."$f" "$work"/big[0-9]*."$f" "$work"/big.*.png "$work"/big.*.pdf
done
label="${size_mb}MB"

# What the machine itself gives: $cores copies of a single-threaded CPU-bound program against one.
spin() { awk 'BEGIN { for (i = 0; i < 4e7; i++) s += i * i }'; }
export -f spin
t1=$( { /usr/bin/time -f '%e' bash -c spin > /dev/null; } 2>&1 | tail -1)
tn=$( { /usr/bin/time -f '%e' bash -c "for i in \$(seq $cores); do spin & done; wait" > /dev/null; } 2>&1 | tail -1)
ceiling=$(echo "$cores * $t1 / $tn" | bc -l)

label="${files}x"
speedups=()
[[ " $sections " == *" small "* ]] && for f in "${formats[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  row "$label" "$f" "quorbel-convert -j 1" "$cli" --data "$work/data" -q -j 1 --to "$f" -o "$work/out/" "$work/small"
  serial=$wall
  rm -rf "$work/out" && mkdir "$work/out"
  row "$label" "$f" "quorbel-convert -j $cores" "$cli" --data "$work/data" -q -j "$cores" --to "$f" -o "$work/out/" "$work/small"
  [ -n "$serial" ] && [ -n "$wall" ] && speedups+=("$f $(echo "$serial / $wall" | bc -l)")
  rm -rf "$work/out" && mkdir "$work/out"
  case $f in
  html | rtf | svg)
    command -v highlight > /dev/null && row "$label" "$f" "highlight (one per file)" bash -c \
      "for i in '$work'/small/*.txt; do highlight -O $f -i \"\$i\" -o '$work/out/'\$(basename \"\$i\").$f || exit 1; done"
    [ -x $pyg ] && row "$label" "$f" "pygmentize (one per file)" bash -c \
      "for i in '$work'/small/*.txt; do $pyg -f $f -o '$work/out/'\$(basename \"\$i\").$f \"\$i\" || exit 1; done"
    ;;
  png)
    [ -x $pyg ] && row "$label" png "pygmentize (one per file)" bash -c \
      "for i in '$work'/small/*.txt; do $pyg -f png -o '$work/out/'\$(basename \"\$i\").png \"\$i\" || exit 1; done"
    ;;
  pdf)
    row "$label" pdf "enscript + ps2pdf (one per file)" bash -c \
      "for i in '$work'/small/*.txt; do enscript -q -o - \"\$i\" | ps2pdf - '$work/out/'\$(basename \"\$i\").pdf || exit 1; done"
    row "$label" pdf "paps (one per file)" bash -c \
      "for i in '$work'/small/*.txt; do $paps_pdf \"\$i\" $(paps_pipe) > '$work/out/'\$(basename \"\$i\").pdf || exit 1; done"
    ;;
  esac
done
echo
echo "cores: $cores (goal: -j $cores at least $(echo "0.7 * $cores" | bc) times faster than -j 1)"
printf 'machine ceiling: %d copies of one CPU-bound process did %.1f times the work of one\n' "$cores" "$ceiling"
printf '%-6s %10s\n' format "speed-up"
for s in "${speedups[@]}"; do
  set -- $s
  printf '%-6s %10.1f\n' "$1" "$2"
done
