#!/usr/bin/env bash
# A second start brings the first window back and ends without loading its file; a socket left by
# a killed instance does not block the next start.
source "$(dirname "$0")/common.bash"
file=$tmp/code.txt
printf 'x = 1\r\n' >"$file"

start_quorbel
first=$started
id=$(wait_window "Quorbel v1.0.0")
# Hidden, as in the tray.
xdotool windowunmap --sync "$id"
[ -z "$(window_titled "Quorbel v1.0.0")" ] || fail "the window did not hide"

"$bin/quorbel" x Indent "$file" >"$tmp/second.log" 2>&1 &
second=$!
for _ in $(seq 100); do kill -0 "$second" 2>/dev/null || break; sleep 0.05; done
kill -0 "$second" 2>/dev/null && { kill "$second"; fail "the second start did not end"; }
wait "$second" || fail "the second start ended with status $?"
back=$(wait_window "Quorbel v1.0.0" 5)
[ "$back" = "$id" ] || fail "another window came up instead of the first"
[ -z "$(window_titled "Quorbel v1.0.0 - [$file]")" ] || fail "the first instance loaded the second's file"
for _ in $(seq 100); do
  focus=$(xdotool getwindowfocus 2>/dev/null || true)
  [ "$focus" = "$id" ] && break
  sleep 0.05
done
[ "$focus" = "$id" ] || fail "the first window did not get the focus ($focus, not $id)"

kill -9 "$first"
wait "$first" 2>/dev/null || true
start_quorbel
wait_window "Quorbel v1.0.0" >/dev/null
echo "ok"
