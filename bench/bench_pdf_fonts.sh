#!/usr/bin/env bash
# Sizes of the fonts a Unicode PDF embeds: 1, 100, 300 and 3000 distinct CJK ideographs (drawn with
# the CJK fallback face), and a line of accented letters beyond the code page (the fixed-pitch face
# made composite). For each PDF: its size and, per embedded font file, the stored (deflated) and
# the inflated length. Goal: a few hundred distinct ideographs well under 200 KB of font.
# Usage: bench/bench_pdf_fonts.sh [BUILD_DIR]   (default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cli=$build/bin/quorbel-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for n in (1, 100, 300, 3000):
    chars = [chr(0x4E00 + i) for i in range(n)]
    lines = [''.join(chars[i:i + 30]) for i in range(0, n, 30)]
    open(f'{work}/cjk{n}.txt', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
open(f'{work}/accented.txt', 'w', encoding='utf-8').write(
    'café naïve Ångström ñ ü ô è à ç\ncafé Å ñ č ř ő αβγ\n')
PY

for input in cjk1 cjk100 cjk300 cjk3000 accented; do
  "$cli" -q --data "$work/data" --fixed-date 0 --encoding utf-8 --embed-fonts subset --to pdf \
    -o "$work/" "$work/$input.txt"
  fonts=$(python3 "$here/../tests/cli/pdf_font_files.py" "$work/$input.pdf" |
    awk '{ printf "%s%s %d B stored, %d B inflated", (NR > 1 ? "; " : ""), $1, $2, $3 }')
  printf '%-9s PDF %8d B; %s\n' "$input" "$(stat -c %s "$work/$input.pdf")" "$fonts"
done
