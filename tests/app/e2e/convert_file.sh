#!/usr/bin/env bash
# "quorbel x Convert FILE" converts the file at start: the output editor holds the HTML that HTML
# Tidy indented (read back through Save Output), the formatter's report is gone, and the tabs over
# the output area reach the preview page. With QUORBEL_SCREENSHOTS set, pictures of both pages go
# there.
source "$(dirname "$0")/common.bash"
file="$tmp/sample.c"
printf 'int main(void)\r\n{\r\n  return 0; /* <done> & "ok" */\r\n}\r\n' >"$file"

start_quorbel x Convert "$file"
id=$(wait_window "Quorbel v1.0.0 - [$file]")
xdotool windowfocus --sync "$id"
# The conversion runs on: the tidied file appears in the output editor once HTML Tidy has ended;
# the writer's own file, not indented yet, comes before it.
for _ in $(seq 300); do
  [ ! -f "$QUORBEL_DATA/err.txt" ] && grep -qs "^  <title>" "$QUORBEL_DATA/tdy.html" &&
    grep -qi '</html>' "$QUORBEL_DATA/tdy.html" && break
  sleep 0.1
done
grep -q "^  <title>" "$QUORBEL_DATA/tdy.html" || { cat "$tmp"/quorbel.*.log >&2; fail "tdy.html was not indented by HTML Tidy"; }
sleep 0.5
if [ -n "${QUORBEL_SCREENSHOTS:-}" ]; then
  mkdir -p "$QUORBEL_SCREENSHOTS"
  import -window root "$QUORBEL_SCREENSHOTS/convert-output-page.png"
fi
# The tabs over the output area reach the preview page: a click on "Preview".
tab=($(xdotool getwindowgeometry --shell "$id" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p'))
xdotool mousemove --window "$id" $((tab[0] * 89 / 100)) $((tab[1] * 27 / 100)) click 1
sleep 1
if [ -n "${QUORBEL_SCREENSHOTS:-}" ]; then
  import -window root "$QUORBEL_SCREENSHOTS/convert-preview-page.png"
fi
# Back to the output page.
xdotool mousemove --window "$id" $((tab[0] * 69 / 100)) $((tab[1] * 27 / 100)) click 1
sleep 0.3
# Save Output writes the output editor's text unchanged: through its dialog, into a file.
saved="$tmp/saved.html"
xdotool key ctrl+s
dialog=""
for _ in $(seq 400); do
  dialog=$(xdotool search --onlyvisible --name '^Save As$' 2>/dev/null | head -1 || true)
  [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || fail "Save Output showed no save dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 5 "$saved"
xdotool key Return
for _ in $(seq 400); do [ -f "$saved" ] && break; sleep 0.05; done
[ -f "$saved" ] || fail "Save Output wrote nothing"
cmp -s "$saved" "$QUORBEL_DATA/tdy.html" || fail "the output editor does not hold the tidied file: $(head -c 300 "$saved")"
xdotool mousemove --window "$id" 100 300 click 1
sleep 0.2
xdotool key alt+x
for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
kill -0 "$started" 2>/dev/null && fail "Exit did not end the program"
echo "ok"
