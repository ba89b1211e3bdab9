#!/usr/bin/env bash
# Without a tray, Minimize To SystemTray (Esc) leaves the window mapped (minimized, never lost).
# With a tray (trayer), Esc hides the window behind a tray icon and a click on the icon brings it
# back; the activation hot key shows it too, leaving the icon in the tray.
source "$(dirname "$0")/common.bash"
command -v trayer >/dev/null || fail "needs trayer from the Debian package trayer (scripts/bootstrap installs it)"
command -v xwininfo >/dev/null || fail "needs xwininfo from the Debian package x11-utils"

mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

start_quorbel
id=$(wait_window "Quorbel v1.0.0")
xdotool windowfocus --sync "$id"
xdotool key Escape
sleep 1
mapped "$id" || fail "without a tray Esc hid the window, which could not come back"

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType false --SetPartialStrut false >"$tmp/trayer.log" 2>&1 &
pids+=("$!")
tray=""
for _ in $(seq 100); do
  tray=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -1 || true)
  [ -n "$tray" ] && break
  sleep 0.05
done
[ -n "$tray" ] || fail "trayer did not start"
sleep 0.5
xdotool windowfocus --sync "$id"
xdotool key Escape
for _ in $(seq 100); do mapped "$id" || break; sleep 0.05; done
mapped "$id" && fail "with a tray Esc did not hide the window"
# Our icon is the window the tray embedded: click its middle (its size and place on the screen
# from the tray's tree).
sleep 0.5
icon=$(xwininfo -tree -id "$tray" | grep '"quorbel"' | head -1)
[ -n "$icon" ] || fail "no tray icon in the tray"
read -r w h x y < <(sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/' <<<"$icon")
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
for _ in $(seq 100); do mapped "$id" && break; sleep 0.05; done
mapped "$id" || fail "a click on the tray icon did not bring the window back"
in_tray() { xwininfo -tree -id "$tray" | grep -q '"quorbel"'; }
for _ in $(seq 100); do in_tray || break; sleep 0.05; done
in_tray && fail "the tray icon stayed after the window came back"

# Hidden again, then shown by the activation hot key.
xdotool windowfocus --sync "$id"
xdotool key Escape
for _ in $(seq 100); do mapped "$id" || break; sleep 0.05; done
xdotool key --clearmodifiers ctrl+shift+4
for _ in $(seq 100); do mapped "$id" && break; sleep 0.05; done
mapped "$id" || fail "the activation hot key did not show the window"
sleep 0.3
in_tray || fail "the activation hot key took the icon out of the tray"
echo "ok"
