#!/usr/bin/env bash
# Saving 5 MB of source as HTML and RTF, ours before the formatter, then the peer tools on the same file.
# Usage: bench/bench_export.sh [BUILD_DIR]   (default build/)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/bench_export
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" make "$work/in.c" 5
echo "== quorbel (save only; the formatter is not run)"
"$bench" html "$work/in.c" "$work/q.html"
"$bench" rtf "$work/in.c" "$work/q.rtf"
peer() {
  local name=$1 out=$2
  shift 2
  if ! command -v "$1" >/dev/null; then
    echo "$name: not installed"
    return
  fi
  /usr/bin/time -f "$name: %e s, peak %M KB" "$@" >/dev/null 2>"$work/time" || true
  tail -n 1 "$work/time" | tr -d '\n'
  printf ', output %s bytes\n' "$(stat -c %s "$out" 2>/dev/null || echo 0)"
}
echo "== peers"
peer "highlight html" "$work/h.html" highlight --syntax=c -O html -i "$work/in.c" -o "$work/h.html"
peer "highlight rtf" "$work/h.rtf" highlight --syntax=c -O rtf -i "$work/in.c" -o "$work/h.rtf"
peer "pygmentize html" "$work/p.html" /usr/bin/pygmentize -l c -f html -o "$work/p.html" "$work/in.c"
peer "pygmentize rtf" "$work/p.rtf" /usr/bin/pygmentize -l c -f rtf -o "$work/p.rtf" "$work/in.c"
