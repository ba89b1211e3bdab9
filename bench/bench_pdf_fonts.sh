#!/usr/bin/env bash
# Sizes of the fonts a Unicode PDF embeds: 1, 100, 300 and 3000 distinct CJK ideographs (drawn with
# the CJK fallback face), and a line of accented letters beyond the code page (the fixed-pitch face
# made composite). For each PDF: its size and, per embedded font file, the stored (deflated) and
# the inflated length. Goal: a few hundred distinct ideographs well under 200 KB of font.
# Usage: bench/bench_pdf_fonts.sh [BUILD_DIR]   (default build/)
set -euo pipefail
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
  python3 - "$work/$input.pdf" "$input" <<'PY'
import re, sys, zlib
b = open(sys.argv[1], 'rb').read()
objs = {int(m.group(1)): m.group(2) for m in re.finditer(rb'(\d+) 0 obj\r\n(.*?)endobj', b, re.S)}
fonts = []
for o in objs.values():
    m = re.search(rb'/FontFile[23] (\d+) 0 R', o)
    if not m:
        continue
    name = re.search(rb'/FontName ?/([^/ \r]+)', o).group(1).decode()
    s = objs[int(m.group(1))]
    head = s[:s.index(b'stream\r\n')]
    data = s[s.index(b'stream\r\n') + 8:s.rindex(b'\r\nendstream')]
    raw = zlib.decompress(data) if b'FlateDecode' in head else data
    fonts.append('%s %d B stored, %d B inflated' % (name, len(data), len(raw)))
print('%-9s PDF %8d B; %s' % (sys.argv[2], len(b), '; '.join(fonts)))
PY
done
