#!/usr/bin/env bash
# "quorbel x Indent FILE" loads the file and shows it in the caption; "IDE" as the marker loads
# nothing; Exit writes the toolbar layout.
source "$(dirname "$0")/common.bash"
mkdir -p "$tmp/in dir"
file="$tmp/in dir/code.txt"
printf 'int main(void)\r\n{\r\n  return 0;\r\n}\r\n' >"$file"

start_quorbel x Indent "$file"
id=$(wait_window "Quorbel v1.0.0 - [$file]")
xdotool windowfocus --sync "$id"
xdotool key alt+x
for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
kill -0 "$started" 2>/dev/null && fail "Exit did not end the program"
wait "$started" || fail "quorbel ended with status $?"
grep -q '^State=' "$QUORBEL_DATA/Layout.ini" || fail "Layout.ini was not written at the end"

start_quorbel IDE Indent "$file"
wait_window "Quorbel v1.0.0" >/dev/null
sleep 0.3
[ -z "$(window_titled "Quorbel v1.0.0 - [$file]")" ] || fail "the IDE marker loaded the file"
echo "ok"
