#!/usr/bin/env bash
# 5 MB of source to PDF end to end through quorbel-convert (throughput and peak memory), then the
# peer tools on the same file: enscript + ps2pdf and paps + ps2pdf.
# Usage: bench/bench_pdf.sh [BUILD_DIR] [MEGABYTES]   (default build/, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
mb=${2:-5}
cli=$build/bin/quorbel-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The input: the project's own C++ sources, repeated up to the size asked for.
target=$((mb * 1024 * 1024))
find "$here/../src" -name '*.cpp' -o -name '*.h' | sort >"$work/list"
: >"$work/in.c"
while [ "$(stat -c %s "$work/in.c")" -lt "$target" ]; do
  xargs cat <"$work/list" >>"$work/in.c"
done
head -c "$target" "$work/in.c" >"$work/in5.c" && mv "$work/in5.c" "$work/in.c"
size=$(stat -c %s "$work/in.c")
echo "input: $size bytes"

run() {
  local name=$1 out=$2
  shift 2
  if ! command -v "$1" >/dev/null; then
    echo "$name: not installed"
    return
  fi
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "$name: failed: $(tail -n 3 "$work/err")"
    return
  }
  read -r secs kb <"$work/time"
  awk -v n="$name" -v s="$secs" -v k="$kb" -v b="$size" -v o="$(stat -c %s "$out" 2>/dev/null || echo 0)" \
    'BEGIN { printf "%s: %.2f s, %.2f MB/s of input, peak %.0f MB, output %d bytes\n", n, s, (s > 0 ? b / 1048576 / s : 0), k / 1024, o }'
}

mkdir -p "$work/data"
echo "== quorbel"
SOURCE_DATE_EPOCH=0 run "quorbel-convert --to pdf" "$work/in.pdf" "$cli" --data "$work/data" --to pdf "$work/in.c"
run "quorbel-convert --to pdf --embed-fonts subset" "$work/s.pdf" \
  "$cli" --data "$work/data" --to pdf --embed-fonts subset -o "$work/s.pdf" "$work/in.c"
echo "== peers"
run "enscript (PostScript)" "$work/e.ps" enscript -q -o "$work/e.ps" "$work/in.c"
run "ps2pdf of enscript's output" "$work/e.pdf" ps2pdf "$work/e.ps" "$work/e.pdf"
if command -v paps >/dev/null; then
  run "paps (PostScript)" "$work/p.ps" sh -c "paps '$work/in.c' >'$work/p.ps'"
  # paps draws every glyph as a path: ps2pdf needs minutes for it, so it gets at most two.
  run "ps2pdf of paps's output (stopped after 120 s)" "$work/p.pdf" timeout 120 ps2pdf "$work/p.ps" "$work/p.pdf"
else
  echo "paps: not installed"
fi
