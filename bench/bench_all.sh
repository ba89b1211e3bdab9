#!/usr/bin/env bash
# quorbel-convert against its peers on the same inputs in the same run: a large source file and a
# folder of small files, wall time, CPU time and peak memory per format, printed as one table with
# the figures measured before this round of work beside ours.
#   bench/bench_all.sh [BUILD_DIR]      (default build/)
#   SIZE_MB=5 FILES=500 TIMEOUT=300     override the inputs and the bound of each run
#   SECTIONS="big small"                 which part to run: the large file, the folder, or both
#   PICTURE_MB=1                         size of the cut the BMP pages are made of (a page is 2.7 MB)
#   PEER_KB=256                          size of the cut the page renderers and paps get, ours beside them
# WK1 and WB1 convert the first 2500 lines: their sheets end at row 8192, page gaps included.
# Peers get the same plain text we convert (no highlighting on either side), except the rows marked
# highlighted, where both sides highlight C; HTML Tidy is timed apart on our own markup; picture
# pages are compared with renderers making pages of the same document (Ghostscript with
# antialiasing, pdftoppm) on a cut, as they take minutes for the large file. Peers run one
# process per file over the folder, as many at once as there are cores, like our -j.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/quorbel-convert
[ -x "$cli" ] || { echo "no $cli: build quorbel-convert first" >&2; exit 1; }
size_mb=${SIZE_MB:-5}
picture_mb=${PICTURE_MB:-1}
peer_kb=${PEER_KB:-256}
files=${FILES:-500}
limit=${TIMEOUT:-300}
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
python3 - "$work" "$size_mb" "$files" "$picture_mb" "$peer_kb" <<'PY'
import os, sys
work, size, count, picture, peer = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
line = 'static int value_{0} = {0} * 3; /* comment {0} */ if (value_{0} > 10) return "text";\n'
with open(os.path.join(work, 'big.c'), 'w') as f:
    n = 0
    while f.tell() < size * 1024 * 1024:
        f.write(line.format(n)); n += 1
with open(os.path.join(work, 'big.c')) as f, open(os.path.join(work, 'cut.c'), 'w') as g:
    g.write(f.read(picture * 1024 * 1024).rsplit('\n', 1)[0] + '\n')
with open(os.path.join(work, 'big.c')) as f, open(os.path.join(work, 'peer.c'), 'w') as g:
    g.write(f.read(peer * 1024).rsplit('\n', 1)[0] + '\n')
# A Lotus or Quattro Pro sheet holds 8192 rows: its input is the part of the text that fits.
with open(os.path.join(work, 'big.c')) as f, open(os.path.join(work, 'sheet.c'), 'w') as g:
    g.writelines(f.readlines()[:2500])
os.mkdir(os.path.join(work, 'small'))
for i in range(count):
    with open(os.path.join(work, 'small', 'f%03d.txt' % i), 'w') as f:
        f.write(''.join(line.format(i * 40 + k) for k in range(40)))
PY

# The figures of the same rows before this round of work (5 MB of C headers, medians of 3 to 5
# interleaved runs on this machine); "-" where none was taken.
declare -A before=(
  ["5MB|html|quorbel-convert"]=4.3 ["5MB|html|quorbel-convert, writer alone"]=0.077
  ["5MB|html|tidy alone on our markup"]=4.28 ["5MB|html|enscript (highlighted)"]=1.06
  ["5MB|rtf|quorbel-convert"]=0.095 ["5MB|rtf|enscript (plain)"]=0.19
  ["5MB|pdf|quorbel-convert"]=1.0 ["5MB|pdf|enscript + ps2pdf"]=5.0
  ["5MB|xls|quorbel-convert"]=0.99 ["5MB|svg|quorbel-convert"]=1.48
  ["5MB|png|quorbel-convert"]=117.6
)

printf '%-10s %-6s %-40s %10s %9s %10s %10s\n' input format tool "wall (s)" "cpu (s)" "peak (MB)" "before (s)"
# row INPUT FORMAT TOOL COMMAND...: one measured run (a bash -c string for pipelines and loops).
row() {
  local input=$1 format=$2 tool=$3
  shift 3
  local t="$work/time.txt" was=${before["$input|$format|$tool"]:--}
  if timeout "$limit" /usr/bin/time -f '%e %U %S %M' -o "$t" "$@" > /dev/null 2> "$work/err.txt"; then
    read -r wall user sys kb < "$t"
    printf '%-10s %-6s %-40s %10s %9.2f %10.1f %10s\n' "$input" "$format" "$tool" "$wall" \
      "$(echo "$user + $sys" | bc -l)" "$(echo "$kb / 1024" | bc -l)" "$was"
  else
    wall=
    printf '%-10s %-6s %-40s %10s %9s %10s %10s\n' "$input" "$format" "$tool" "failed" "-" "-" "$was"
  fi
}
pyg=/usr/bin/pygmentize
# Older paps write PostScript only; ps2pdf then makes the PDF.
if paps --help-all 2>&1 | grep -q -- '--format'; then paps_pdf='paps --format=pdf'; else paps_pdf='paps'; fi
paps_pipe() { [ "$paps_pdf" = paps ] && echo "| ps2pdf - -"; }
has() { command -v "$1" > /dev/null; }
gs_pages='gs -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r96 -dTextAlphaBits=4 -dGraphicsAlphaBits=4'

# Plain text through each peer, as our plain path writes it; the slow ones on the cut.
peers_file() { # FORMAT FILE OUT
  local f=$1 in=$2 out=$3 cut=$work/peer.c
  local cutlabel="${peer_kb}KB"
  case $f in
  html | rtf | svg)
    has highlight && row "$label" "$f" "highlight (plain)" highlight -S txt -O "$f" -i "$in" -o "$out.hl.$f"
    [ -x $pyg ] && row "$label" "$f" "pygmentize (plain)" $pyg -l text -f "$f" -o "$out.pg.$f" "$in"
    [ "$f" != svg ] && has enscript && row "$label" "$f" "enscript (plain)" \
      enscript -q --language="$f" -o "$out.en.$f" "$in"
    ;;
  html-tidy)
    # The formatter alone, on the markup our writer made, with our configuration.
    row "$label" html "quorbel-convert, writer alone" "$cli" --data "$work/raw" -q --to html -o "$out.raw.html" "$in"
    row "$label" html "tidy alone on our markup" bash -c \
      "tidy -config '$work/data/tdy_config.txt' -q -o /dev/null -f /dev/null '$out.raw.html'; [ \$? -le 1 ]"
    # Highlighted C on both sides: our style-sheet HTML against enscript's coloured HTML.
    row "$label" html "quorbel-convert css (highlighted)" "$cli" --data "$work/data" -q --to html \
      --html-style css --language auto -o "$out.css.html" "$in"
    has enscript && row "$label" html "enscript (highlighted)" \
      enscript -q --language=html --highlight=c --color -o "$out.enc.html" "$in"
    ;;
  png)
    # Pages of the same document, on the cut: our PDF rendered by Ghostscript and by poppler at
    # 96 dpi, and enscript's PostScript rendered by Ghostscript.
    row "$cutlabel" png "quorbel-convert" "$cli" --data "$work/data" -q --to png -o "$out.cut.png" "$cut"
    "$cli" --data "$work/data" -q --to pdf -o "$out.ref.pdf" "$cut" 2> /dev/null
    has gs && row "$cutlabel" png "gs pages of our PDF (antialiased)" $gs_pages -sOutputFile="$out.gs%d.png" "$out.ref.pdf"
    has pdftoppm && row "$cutlabel" png "pdftoppm pages of our PDF" pdftoppm -png -r 96 "$out.ref.pdf" "$out.pp"
    has enscript && has gs && row "$cutlabel" png "enscript + gs pages" bash -c \
      "enscript -q -o - '$cut' | $gs_pages -sOutputFile='$out.eg%d.png' -"
    ;;
  pdf)
    # Deflate against gzip -6 on the same bytes: our time less the time without compression,
    # against gzip on the uncompressed PDF (its streams are nearly all of it).
    row "$label" pdf "quorbel-convert --no-compress" "$cli" --data "$work/data" -q --to pdf --no-compress \
      -o "$out.raw.pdf" "$in"
    row "$label" pdf "gzip -6 of that uncompressed PDF" gzip -6 -k -f "$out.raw.pdf"
    has enscript && row "$label" pdf "enscript + ps2pdf" bash -c "enscript -q -o - '$in' | ps2pdf - '$out.en.pdf'"
    # paps lays out a large file in minutes: it gets the cut, and ours beside it.
    row "$cutlabel" pdf "quorbel-convert" "$cli" --data "$work/data" -q --to pdf -o "$out.cut.pdf" "$cut"
    has paps && row "$cutlabel" pdf "paps" bash -c "$paps_pdf '$cut' $(paps_pipe) > '$out.pa.pdf'"
    ;;
  esac
}

formats=(html rtf pdf xls wk1 wb1 bmp png jpg svg emf)
sections=${SECTIONS:-big small}
[[ " $sections " == *" big "* ]] && for f in "${formats[@]}"; do
  in=$work/big.c label="${size_mb}MB"
  [ "$f" = bmp ] && in=$work/cut.c label="${picture_mb}MB"
  [ "$f" = wk1 ] || [ "$f" = wb1 ] && in=$work/sheet.c label="2500 lines"
  row "$label" "$f" "quorbel-convert" "$cli" --data "$work/data" -q --to "$f" -o "$work/big.$f" "$in"
  peers_file "$f" "$in" "$work/big"
  [ "$f" = html ] && peers_file html-tidy "$in" "$work/big"
  rm -f "$work"/big*."$f" "$work"/big[0-9]*."$f" "$work"/big.*.png "$work"/big.*.pdf "$work"/big.*.emf
done

# What the machine gives in parallel: $cores copies of the same single-file job (one small file to
# HTML, Tidy included, 20 times over) against one copy.
job() { for k in $(seq 20); do "$cli" --data "$work/data" -q --to html -o "$work/cap/$1-$k.html" "$work/small/f000.txt"; done; }
export -f job
export cli work
mkdir -p "$work/cap"
t1=$( { /usr/bin/time -f '%e' bash -c "job one" > /dev/null; } 2>&1 | tail -1)
tn=$( { /usr/bin/time -f '%e' bash -c "for i in \$(seq $cores); do job p\$i & done; wait" > /dev/null; } 2>&1 | tail -1)
capacity=$(echo "$cores * $t1 / $tn" | bc -l)

# One process per file over the folder, $cores at once: PEER-COMMAND gets the input and the output.
each() { # FORMAT TOOL EXT COMMAND-WITH-{in}-AND-{out}
  local f=$1 tool=$2 ext=$3 cmd=$4
  row "$label" "$f" "$tool (one per file, $cores at once)" bash -c \
    "ls '$work'/small/*.txt | xargs -P $cores -I{in} sh -c '${cmd//\{out\}/$work/out/\$(basename {in}).$ext}'"
}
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
    has highlight && each "$f" highlight "$f" "highlight -S txt -O $f -i {in} -o {out}"
    [ -x $pyg ] && each "$f" pygmentize "$f" "$pyg -l text -f $f -o {out} {in}"
    ;;
  png)
    [ -x $pyg ] && each png pygmentize png "$pyg -l text -f png -o {out} {in}"
    ;;
  pdf)
    has enscript && each pdf "enscript + ps2pdf" pdf "enscript -q -o - {in} | ps2pdf - {out}"
    has paps && each pdf paps pdf "$paps_pdf {in} $(paps_pipe) > {out}"
    ;;
  esac
done
echo
echo "uptime: $(uptime)"
printf 'machine capacity: %d copies of one single-file HTML job did %.1f times the work of one\n' "$cores" "$capacity"
echo "goal: the ${files}-file HTML batch's speed-up at least 0.8 x the capacity"
printf '%-6s %10s %22s\n' format "speed-up" "share of the capacity"
for s in "${speedups[@]}"; do
  set -- $s
  printf '%-6s %10.1f %22.2f\n' "$1" "$2" "$(echo "$2 / $capacity" | bc -l)"
done
