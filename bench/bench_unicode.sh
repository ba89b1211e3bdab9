#!/usr/bin/env bash
# Unicode mode against the single-byte mode, same input, same format: 5 MB of the project's C++
# sources (ASCII) and 5 MB of CJK text, to PDF and to PNG pages. Runs alternate between the modes
# and the medians of CPU time (user + system) are compared; goals: ASCII within 1.5x, CJK within 3x.
# Usage: bench/bench_unicode.sh [BUILD_DIR] [MEGABYTES] [RUNS]   (default build/, 5, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
mb=${2:-5}
runs=${3:-3}
cli=$build/bin/quorbel-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target=$((mb * 1024 * 1024))

find "$here/../src" -name '*.cpp' -o -name '*.h' | sort >"$work/list"
: >"$work/ascii.txt"
while [ "$(stat -c %s "$work/ascii.txt")" -lt "$target" ]; do
  xargs cat <"$work/list" >>"$work/ascii.txt"
done
head -c "$target" "$work/ascii.txt" >"$work/a" && mv "$work/a" "$work/ascii.txt"
# CJK: common ideographs, kana and hangul with punctuation, 36 characters a line, fixed seed.
python3 - "$work/cjk.txt" "$target" <<'PY'
import random, sys
path, target = sys.argv[1], int(sys.argv[2])
r = random.Random(27)
chars = [chr(c) for c in range(0x4E00, 0x4E00 + 3000)] + [chr(c) for c in range(0x3041, 0x3097)] + \
        [chr(c) for c in range(0x30A1, 0x30FB)] + [chr(c) for c in range(0xAC00, 0xAC00 + 400)] + ['、', '。']
out, size = [], 0
while size < target:
    line = ''.join(r.choice(chars) for _ in range(36)) + '\n'
    out.append(line)
    size += len(line.encode())
open(path, 'w', encoding='utf-8').write(''.join(out))
PY
echo "inputs: ascii $(stat -c %s "$work/ascii.txt") bytes, cjk $(stat -c %s "$work/cjk.txt") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$work/data"

# CPU seconds of one conversion.
cpu() {
  local enc=$1 fmt=$2 in=$3
  rm -rf "$work/out" && mkdir -p "$work/out"
  SOURCE_DATE_EPOCH=0 /usr/bin/time -f "%U %S" -o "$work/time" \
    "$cli" -q --data "$work/data" --encoding "$enc" --to "$fmt" -o "$work/out/" "$in" >/dev/null 2>"$work/err" ||
    { echo "failed: $(tail -n 3 "$work/err")" >&2; exit 1; }
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for input in ascii cjk; do
  for fmt in pdf png; do
    : >"$work/ansi.t"
    : >"$work/utf8.t"
    for ((i = 0; i < runs; i++)); do
      cpu ansi "$fmt" "$work/$input.txt" >>"$work/ansi.t"
      cpu utf-8 "$fmt" "$work/$input.txt" >>"$work/utf8.t"
    done
    a=$(median <"$work/ansi.t")
    u=$(median <"$work/utf8.t")
    goal=$([ "$input" = ascii ] && echo 1.5 || echo 3)
    awk -v i="$input" -v f="$fmt" -v a="$a" -v u="$u" -v g="$goal" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
      'BEGIN { r = a > 0 ? u / a : 0; printf "%s %s: single-byte %.2f s, unicode %.2f s CPU: %.2fx (goal %sx, %s) load %s\n", i, f, a, u, r, g, (r <= g ? "met" : "NOT met"), l }'
  done
done
