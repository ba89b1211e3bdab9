#!/usr/bin/env bash
# The convert hot key (Alt+* on the keypad) pressed in another program's window converts the
# clipboard to the default format, HTML, even with NumLock on; the activation hot key (Ctrl+$)
# brings the hidden window back; a new convert key given in Options.ini works at the next start and
# the old one no longer does.
source "$(dirname "$0")/common.bash"
command -v xclip >/dev/null || fail "needs xclip from the Debian package xclip (scripts/bootstrap installs it)"

start_quorbel
id=$(wait_window "Quorbel v1.0.0")
sleep 0.5
marker="clip_$RANDOM"
printf 'int %s = 1; /* from the clipboard */\n' "$marker" | xclip -selection clipboard
# Another program has the keyboard: the key reaches us through the root window's grab.
xdotool windowunmap --sync "$id"
xdotool key --clearmodifiers alt+KP_Multiply
# The writer's file comes first and HTML Tidy's indented one after it: wait for the second.
for _ in $(seq 150); do
  grep -qs "$marker" "$QUORBEL_DATA/tdy.html" && grep -qs "^  <title>" "$QUORBEL_DATA/tdy.html" &&
    [ ! -f "$QUORBEL_DATA/err.txt" ] && break
  sleep 0.1
done
grep -qs "$marker" "$QUORBEL_DATA/tdy.html" || fail "the convert hot key did not convert the clipboard"
grep -q "^  <title>" "$QUORBEL_DATA/tdy.html" || fail "tdy.html was not indented by HTML Tidy"
wait_window "Quorbel v1.0.0" 10 >/dev/null # shown again after the conversion

# NumLock on: the same key still converts. The pasted text is a change of the editor's, so
# Close File asks first: "No" lets the clipboard replace it.
marker2="numlock_$RANDOM"
printf 'x = "%s";\n' "$marker2" | xclip -selection clipboard
xdotool key Num_Lock
xdotool key alt+KP_Multiply
question=$(wait_dialog '^Save this file\?$' "the second hot key did not ask whether to save the pasted text")
xdotool windowfocus --sync "$question"
xdotool key alt+n
for _ in $(seq 150); do grep -qs "$marker2" "$QUORBEL_DATA/tdy.html" && break; sleep 0.1; done
xdotool key Num_Lock
grep -qs "$marker2" "$QUORBEL_DATA/tdy.html" || fail "with NumLock on the convert hot key did nothing"

# The activation key brings a hidden window back.
xdotool windowunmap --sync "$id"
[ -z "$(window_titled "Quorbel v1.0.0")" ] || fail "the window did not hide"
xdotool key --clearmodifiers ctrl+shift+4
wait_window "Quorbel v1.0.0" 10 >/dev/null
# Exit asks about the pasted text, which has no file yet; "No" lets it go.
xdotool key alt+x
question=$(wait_dialog '^Save this file\?$' "Exit did not ask whether to save the pasted text")
xdotool windowfocus --sync "$question"
xdotool key alt+n
for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
kill -0 "$started" 2>/dev/null && fail "Exit did not end the program"

# A new convert key from the settings, at the next start; the old one does nothing.
printf '[General]\r\nConvert HotKey=Ctrl+Alt+K\r\n' >"$QUORBEL_DATA/Options.ini"
rm -f "$QUORBEL_DATA/tdy.html"
start_quorbel
id=$(wait_window "Quorbel v1.0.0")
sleep 0.5
marker3="new_$RANDOM"
printf 'y = "%s";\n' "$marker3" | xclip -selection clipboard
# Pressed in another program, as above: in our own window the old key would reach the input editor.
xdotool windowunmap --sync "$id"
xdotool key --clearmodifiers alt+KP_Multiply
sleep 1
[ -f "$QUORBEL_DATA/tdy.html" ] && fail "the old convert key still converted"
xdotool key --clearmodifiers ctrl+alt+k
for _ in $(seq 150); do grep -qs "$marker3" "$QUORBEL_DATA/tdy.html" && break; sleep 0.1; done
grep -qs "$marker3" "$QUORBEL_DATA/tdy.html" || fail "the convert key of Options.ini did not convert"
echo "ok"
