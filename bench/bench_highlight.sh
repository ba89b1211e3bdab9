#!/usr/bin/env bash
# Highlighted input against plain input on the 5 MB C benchmark, every format, and HTML and RTF
# against highlight and pygmentize highlighting the same file, all in one run.
#   bench/bench_highlight.sh [BUILD_DIR]   (default build/)
#   SIZE_MB=5 FORMATS="html rtf ..."        override the input size and the formats
# Goals: --language auto within 1.3x of --language none in every format; HTML and RTF at least 20x
# faster than each peer.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quorbel-convert
[ -x "$cli" ] || { echo "no $cli: build quorbel-convert first" >&2; exit 1; }
size_mb=${SIZE_MB:-5}
formats=${FORMATS:-html rtf pdf xls wk1 wb1 svg png bmp jpg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=0
"$build/bench/bench_export" make "$work/big.c" "$size_mb" >/dev/null
# A Lotus or Quattro Pro sheet holds 8192 rows, page gaps included: those two take 3000 lines.
head -n 3000 "$work/big.c" >"$work/rows.c"
# HTML twice: as the user gets it (formatted by HTML Tidy) and saved only, as the peers write it.
cp -r "$build/bin/data" "$work/data"
cp -r "$build/bin/data" "$work/data-notidy"
rm -f "$work/data-notidy/tidy"

seconds() { # command... -> wall seconds (best of two), or "-" when it failed
  local best=""
  for _ in 1 2; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "-"; return; }
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { d = b - a; if (best == "" || d < best) best = d; printf "%.3f", best }')
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

echo "== quorbel-convert, ${size_mb} MB of C: --language none against --language auto (goal <= 1.30)"
printf '%-10s %10s %10s %8s\n' format none_s auto_s ratio
declare -A auto_time
for f in $formats; do
  out="$work/out-$f"
  in="$work/big.c"
  case $f in wk1 | wb1) in="$work/rows.c" ;; esac
  none=$(seconds "$cli" -q -j 1 --data "$work/data" --language none --to "$f" -o "$out-n/" "$in")
  auto=$(seconds "$cli" -q -j 1 --data "$work/data" --language auto --to "$f" -o "$out-a/" "$in")
  auto_time[$f]=$auto
  printf '%-10s %10s %10s %8s%s\n' "$f" "$none" "$auto" "$(ratio "$auto" "$none")" \
    "$([ "$in" = "$work/rows.c" ] && echo "   (3000 lines)")"
done
css=$(seconds "$cli" -q -j 1 --data "$work/data" --language auto --html-style css --to html -o "$work/css/" "$work/big.c")
save_html=$(seconds "$cli" -q -j 1 --data "$work/data-notidy" --language auto --to html -o "$work/save/" "$work/big.c")
save_css=$(seconds "$cli" -q -j 1 --data "$work/data-notidy" --language auto --html-style css --to html -o "$work/savecss/" "$work/big.c")
echo "html --html-style css: ${css} s (formatted), saved only: font ${save_html} s, css ${save_css} s"
printf 'html sizes: font %s bytes, css %s bytes\n' "$(stat -c %s "$work/save/big.html")" \
  "$(stat -c %s "$work/savecss/big.html")"

echo "== peers on the same file (goal: quorbel at least 20x faster)"
peer() { # name quorbel_seconds command...
  local name=$1 ours=$2
  shift 2
  if ! command -v "$1" >/dev/null; then
    echo "$name: not installed"
    return
  fi
  local t
  t=$(seconds "$@")
  printf '%-18s %8s s   quorbel %8s s   %sx\n' "$name" "$t" "$ours" "$(ratio "$t" "$ours")"
}
ours_rtf=${auto_time[rtf]:-$(seconds "$cli" -q -j 1 --data "$work/data" --language auto --to rtf -o "$work/r/" "$work/big.c")}
peer "highlight html" "$save_html" highlight --syntax=c -O html -i "$work/big.c" -o "$work/h.html"
peer "highlight rtf" "$ours_rtf" highlight --syntax=c -O rtf -i "$work/big.c" -o "$work/h.rtf"
peer "pygmentize html" "$save_html" /usr/bin/pygmentize -l c -f html -o "$work/p.html" "$work/big.c"
peer "pygmentize rtf" "$ours_rtf" /usr/bin/pygmentize -l c -f rtf -o "$work/p.rtf" "$work/big.c"
