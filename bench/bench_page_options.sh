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

# best NAME OPTIONS...: the least wall time and its peak memory over the runs.
best() {
  local name=$1 secs kb best_s="" best_kb=""
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$cli" --data "$work/data" -q --to pdf -o "$work/out.pdf" "$@" \
      "$work/in.c" 2>/dev/null
    read -r secs kb <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$secs" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$secs best_kb=$kb
    fi
  done
  echo "$name $best_s $best_kb"
}

{
  best plain
  best numbers --line-numbers
  best header "--header=<%Title%>|<%Pg#%>/<%PgCnt%>"
  best both --line-numbers "--header=<%Title%>|<%Pg#%>/<%PgCnt%>"
} | awk '
  { name[NR] = $1; s[NR] = $2; kb[NR] = $3 }
  END {
    for (i = 1; i <= NR; i++)
      printf "%-8s %6.2f s  %5.2fx  peak %4.0f MB\n", name[i], s[i], (s[1] > 0 ? s[i] / s[1] : 0), kb[i] / 1024
  }'
