#!/usr/bin/env bash
# quorbel-convert against its peers on the same inputs in the same run: a large source file and a
# folder of small files, wall time and peak memory per format, printed as one table.
#   bench/bench_all.sh [BUILD_DIR]      (default build/)
#   SIZE_MB=5 FILES=500 TIMEOUT=600     override the inputs and the bound of each run
#   SECTIONS="big small"                 which part to run: the large file, the folder, or both
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/quorbel-convert
[ -x "$cli" ] || { echo "no $cli: build quorbel-convert first" >&2; exit 1; }
size_mb=${SIZE_MB:-5}
files=${FILES:-500}
limit=${TIMEOUT:-600}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/bin/data" "$work/data"
export SOURCE_DATE_EPOCH=0

# Inputs: C-like source, the large one and the small ones cut from the same text.
python3 - "$work" "$size_mb" "$files" <<'PY'
import os, sys
work, size, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
line = 'static int value_{0} = {0} * 3; /* comment {0} */ if (value_{0} > 10) return "text";\n'
with open(os.path.join(work, 'big.c'), 'w') as f:
    n = 0
    while f.tell() < size * 1024 * 1024:
        f.write(line.format(n)); n += 1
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
peers_file() { # FORMAT FILE OUT
  local f=$1 in=$2 out=$3
  case $f in
  html | rtf | svg)
    command -v highlight > /dev/null && row "$label" "$f" "highlight" highlight -O "$f" -i "$in" -o "$out.hl.$f"
    [ -x $pyg ] && row "$label" "$f" "pygmentize" $pyg -f "$f" -o "$out.pg.$f" "$in"
    ;;
  png) [ -x $pyg ] && row "$label" "$f" "pygmentize" $pyg -f png -o "$out.pg.png" "$in" ;;
  pdf)
    command -v enscript > /dev/null && row "$label" pdf "enscript + ps2pdf" bash -c \
      "enscript -q -o - '$in' | ps2pdf - '$out.en.pdf'"
    command -v paps > /dev/null && row "$label" pdf "paps" bash -c "$paps_pdf '$in' $(paps_pipe) > '$out.pa.pdf'"
    ;;
  esac
}

formats=(html rtf pdf xls wk1 wb1 bmp png jpg svg emf)
sections=${SECTIONS:-big small}
label="${size_mb}MB"
[[ " $sections " == *" big "* ]] && for f in "${formats[@]}"; do
  row "$label" "$f" "quorbel-convert" "$cli" --data "$work/data" -q --to "$f" -o "$work/big.$f" "$work/big.c"
  peers_file "$f" "$work/big.c" "$work/big"
  rm -f "$work"/big*."$f" "$work"/big[0-9]*."$f"
done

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
