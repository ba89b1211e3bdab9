#!/usr/bin/env bash
# The Multiple Files tab under X: the file view shows the home folder's text files only, Add File(s)
# fills the list through the open dialog, and Convert runs the batch dialog "Exporting Files...",
# which writes each PDF beside its file, shows the file refused its output name, and waits to be
# closed. With QUORBEL_SCREENSHOTS set, pictures of the tab and of the dialog go there.
source "$(dirname "$0")/common.bash"
export HOME=$tmp/home
mkdir -p "$HOME"
printf 'first\n' >"$HOME/a.txt"
printf 'second\n' >"$HOME/a.ini"
printf 'not text\n' >"$HOME/c.doc"
python3 - "$HOME" <<'PY'
import sys
line = 'static int value_{0} = {0} * 3; /* comment {0} */ if (value_{0} > 10) return "text";\n'
for name in ('big1.txt', 'big2.txt'):
    with open(sys.argv[1] + '/' + name, 'w') as f:
        f.write(''.join(line.format(n) for n in range(30000)))
PY
printf '[General]\r\nDefault Export Format=1\r\n' >"$QUORBEL_DATA/Options.ini"
printf 'first\n' >"$HOME/work.qbp"
printf '[Recent Projects]\r\nProject1=%s\r\nProject2=%s\r\n' "$HOME/work.qbp" "$HOME/gone.qbp" >"$QUORBEL_DATA/Layout.ini"
shot() { [ -n "${QUORBEL_SCREENSHOTS:-}" ] && { mkdir -p "$QUORBEL_SCREENSHOTS"; import -window root "$QUORBEL_SCREENSHOTS/$1"; }; return 0; }
# wait_named PATTERN [SECONDS]: the id of a visible window whose name matches.
wait_named() {
  local end=$((SECONDS + ${2:-30})) id
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "no window named '$1'"
}

start_quorbel
id=$(wait_window "Quorbel v1.0.0")
xdotool windowfocus --sync "$id"
xdotool windowsize --sync "$id" 1100 700
xdotool key alt+u
sleep 0.5
xdotool key Insert
dialog=$(wait_named '^Open')
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 5 '"big1.txt" "a.txt" "a.ini" "big2.txt"'
xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Open' >/dev/null 2>&1 || break; sleep 0.05; done
sleep 0.5
shot batch-tab.png

xdotool windowfocus --sync "$id"
xdotool key F5
wait=$(wait_named '^Exporting Files\.\.\.$')
sleep 0.3
shot batch-dialog-running.png
# The run goes on by itself; a.ini's output name is a.txt's, so the dialog waits to be closed.
for _ in $(seq 600); do [ -f "$HOME/big2.pdf" ] && break; sleep 0.1; done
[ -f "$HOME/big2.pdf" ] || fail "the batch wrote no big2.pdf"
sleep 0.5
xdotool search --onlyvisible --name '^Exporting Files\.\.\.$' >/dev/null 2>&1 || fail "the dialog did not wait to show the file left out"
shot batch-dialog-report.png
for f in big1 a big2; do
  head -c 5 "$HOME/$f.pdf" | grep -q '%PDF-' || fail "$f.pdf is no PDF"
done
grep -q first <(pdftotext "$HOME/a.pdf" - 2>/dev/null) || fail "a.pdf is not a.txt's"
xdotool windowfocus --sync "$wait"
xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Exporting Files' >/dev/null 2>&1 || break; sleep 0.05; done
xdotool search --onlyvisible --name '^Exporting Files' >/dev/null 2>&1 && fail "Enter did not close the dialog"
[ -f "$QUORBEL_DATA/Printer/print.rtf" ] && fail "the work file print.rtf was left behind"
xdotool windowfocus --sync "$id"
if [ -n "${QUORBEL_SCREENSHOTS:-}" ]; then
  # The recent list in Open Project's drop-down (the arrow beside the button; no window manager, so
  # the window sits at the screen's corner).
  xdotool mousemove 227 77 click 1
  sleep 0.5
  shot recent-projects.png
  xdotool key Escape
  sleep 0.2
fi
xdotool key alt+x
for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
kill -0 "$started" 2>/dev/null && fail "Exit did not end the program"
echo "ok"
