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
# HTML as the user gets it (formatted by HTML Tidy) and from the writer alone, as the peers write
# it: a data folder whose formatter only writes its (empty) report, as bench_all.sh uses. Tidy is
# then timed by itself on the writer's markup.
cp -r "$build/bin/data" "$work/data"
cp -r "$build/bin/data" "$work/raw"
rm -f "$work/raw/tidy"
printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = -f ] && : > "$2"; shift; done\nexit 0\n' >"$work/raw/tidy"
chmod +x "$work/raw/tidy"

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
# command... -> "wall cpu" seconds of the faster of two runs (cpu: user + system, the figure to
# compare on a busy machine), or "- -" when it failed
measure() {
  local best="" cpu=""
  for _ in 1 2; do
    local t0 t1 u sy
    t0=$(date +%s.%N)
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "- -"; return; }
    t1=$(date +%s.%N)
    read -r u sy <"$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { exit !(b - a < best) }'; then
      best=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
      cpu=$(awk -v u="$u" -v s="$sy" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best $cpu"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

echo "== quorbel-convert, ${size_mb} MB of C: --language none against --language auto (goal <= 1.30)"
printf '%-10s %10s %10s %8s %10s %10s %8s\n' format none_s auto_s ratio none_cpu auto_cpu cpu_x
declare -A auto_time
for f in $formats; do
  out="$work/out-$f"
  in="$work/big.c"
  case $f in wk1 | wb1) in="$work/rows.c" ;; esac
  read -r none none_cpu < <(measure "$cli" -q -j 1 --data "$work/data" --language none --to "$f" -o "$out-n/" "$in")
  read -r auto auto_cpu < <(measure "$cli" -q -j 1 --data "$work/data" --language auto --to "$f" -o "$out-a/" "$in")
  auto_time[$f]=$auto
  rm -rf "$out-n" "$out-a"
  printf '%-10s %10s %10s %8s %10s %10s %8s%s\n' "$f" "$none" "$auto" "$(ratio "$auto" "$none")" "$none_cpu" \
    "$auto_cpu" "$(ratio "$auto_cpu" "$none_cpu")" "$([ "$in" = "$work/rows.c" ] && echo "   (3000 lines)")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== HTML and RTF of the same ${size_mb} MB of C against highlight and pygmentize (goal: quorbel at least 20x faster)"
tidy_alone() { # markup file -> exit status as the converter takes it (1: warnings only)
  tidy -config "$work/data/tdy_config.txt" -q -o /dev/null -f /dev/null "$1"
  [ $? -le 1 ]
}
q_time() { # data folder, output folder, options... -> seconds
  local data=$1 out=$2
  shift 2
  seconds "$cli" -q -j 1 --data "$data" --language auto "$@" -o "$out/" "$work/big.c"
}
font_raw=$(q_time "$work/raw" "$work/font-raw" --to html)
css_raw=$(q_time "$work/raw" "$work/css-raw" --html-style css --to html)
font_tidy=$(q_time "$work/data" "$work/font-tidy" --to html)
css_tidy=$(q_time "$work/data" "$work/css-tidy" --html-style css --to html)
rtf=${auto_time[rtf]:-$(q_time "$work/data" "$work/rtf" --to rtf)}
tidy_font=$(seconds tidy_alone "$work/font-raw/big.html")
tidy_css=$(seconds tidy_alone "$work/css-raw/big.html")
peer_time() { # command... -> seconds, or "-" when the tool is missing or failed
  command -v "$1" >/dev/null || { echo "-"; return; }
  seconds "$@"
}
hl_html=$(peer_time highlight --syntax=c -O html -i "$work/big.c" -o "$work/h.html")
hl_rtf=$(peer_time highlight --syntax=c -O rtf -i "$work/big.c" -o "$work/h.rtf")
pyg_html=$(peer_time /usr/bin/pygmentize -l c -f html -o "$work/p.html" "$work/big.c")
pyg_rtf=$(peer_time /usr/bin/pygmentize -l c -f rtf -o "$work/p.rtf" "$work/big.c")
printf '%-34s %10s %12s %8s %13s %8s\n' "quorbel form" quorbel_s highlight_s "x" pygmentize_s "x"
line() { # label ours highlight pygmentize
  printf '%-34s %10s %12s %8s %13s %8s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")" "$4" "$(ratio "$4" "$2")"
}
line "html font, writer alone" "$font_raw" "$hl_html" "$pyg_html"
line "html font, with Tidy" "$font_tidy" "$hl_html" "$pyg_html"
line "html css, writer alone" "$css_raw" "$hl_html" "$pyg_html"
line "html css, with Tidy" "$css_tidy" "$hl_html" "$pyg_html"
line "rtf" "$rtf" "$hl_rtf" "$pyg_rtf"
printf 'tidy alone on our markup: font %s s (%s bytes), css %s s (%s bytes)\n' "$tidy_font" \
  "$(stat -c %s "$work/font-raw/big.html" 2>/dev/null)" "$tidy_css" "$(stat -c %s "$work/css-raw/big.html" 2>/dev/null)"
[ "$hl_html" = - ] && echo "highlight: not installed"
[ "$pyg_html" = - ] && echo "pygmentize: not installed (/usr/bin/pygmentize)"
exit 0
