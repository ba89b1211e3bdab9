#!/usr/bin/env bash
# The page options' cost: 5 MB of source (or the size given) to PDF end to end through
# quorbel-convert, without options, with line numbers, with a header that counts the pages, and
# with both; each run several times, the best wall time kept; the ratios to the run without.
#   bench/bench_page_options.sh [BUILD_DIR] [MEGABYTES] [RUNS]   (default build/, 5, 5)
# bench_page_options (the same conversion in this process, for a profiler) takes the options too:
#   build/bench/bench_page_options pdf in.c out.pdf --line-numbers '--header=<%Title%>|<%Pg#%>'
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
mb=${2:-5}
runs=${3:-5}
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
head -c "$target" "$work/in.c" >"$work/cut.c" && mv "$work/cut.c" "$work/in.c"
echo "input: $(stat -c %s "$work/in.c") bytes, $(wc -l <"$work/in.c") lines, best of $runs runs"
mkdir -p "$work/data"
export SOURCE_DATE_EPOCH=0

# One conversion of each kind per round, the rounds one after the other, so that a busy machine
# slows every kind alike; each kind's least wall time and its peak memory are kept.
header='--header=<%Title%>|<%Pg#%>/<%PgCnt%>'
kinds=(plain numbers header both)
declare -A best_s best_kb
for _ in $(seq "$runs"); do
  for k in "${kinds[@]}"; do
    case $k in
    plain) args=() ;;
    numbers) args=(--line-numbers) ;;
    header) args=("$header") ;;
    both) args=(--line-numbers "$header") ;;
    esac
    /usr/bin/time -f "%e %M" -o "$work/time" "$cli" --data "$work/data" -q --to pdf -o "$work/out.pdf" \
      "${args[@]}" "$work/in.c" 2>/dev/null
    read -r secs kb <"$work/time"
    if [ -z "${best_s[$k]:-}" ] || awk -v a="$secs" -v b="${best_s[$k]}" 'BEGIN { exit !(a < b) }'; then
      best_s[$k]=$secs best_kb[$k]=$kb
    fi
  done
done
for k in "${kinds[@]}"; do
  awk -v n="$k" -v s="${best_s[$k]}" -v p="${best_s[plain]}" -v kb="${best_kb[$k]}" \
    'BEGIN { printf "%-8s %6.2f s  %5.2fx  peak %4.0f MB\n", n, s, (p > 0 ? s / p : 0), kb / 1024 }'
done
