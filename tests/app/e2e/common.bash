# Shared by the end-to-end scripts (sourced, not run): an X server of their own, a scratch data
# folder, and waiting for windows. The scripts get the built programs' folder and the source folder.
set -euo pipefail
bin=$1
src=$2
for tool in xvfb-run:xvfb xauth:xauth xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "needs ${tool%%:*} from the Debian package ${tool##*:} (scripts/bootstrap installs it)" >&2; exit 1; }
done
# Each script runs under an X server of its own. Two scripts started at once can pick the same
# free display number, and the server of the later one then fails to start: that is retried on
# another number, while a failure of the script itself is not.
if [ -z "${QUORBEL_E2E_DISPLAY:-}" ]; then
  ran=$(mktemp)
  for _ in 1 2 3 4 5; do
    rc=0
    QUORBEL_E2E_DISPLAY=1 QUORBEL_E2E_RAN=$ran xvfb-run -a -n $((100 + RANDOM % 800)) \
      -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@" || rc=$?
    [ -s "$ran" ] && break
  done
  rm -f "$ran"
  exit "$rc"
fi
[ -n "${QUORBEL_E2E_RAN:-}" ] && echo 1 >"$QUORBEL_E2E_RAN"
export QT_QPA_PLATFORM=xcb
mkdir -p "${QUORBEL_TEST_TMP:-/tmp}"
tmp=$(mktemp -d "${QUORBEL_TEST_TMP:-/tmp}/e2e.XXXXXX")
# The single-instance lock and socket go to the temporary folder: one of our own keeps them away
# from the user's running window, and a short path keeps the socket's name within its limit.
sockets=$(mktemp -d /tmp/qbe2e.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp" "$sockets"
}
trap cleanup EXIT
cp -r "$bin/data" "$tmp/data"
rm -f "$tmp/data/Options.ini" "$tmp/data/HotKeys.ini" "$tmp/data/Layout.ini"
export QUORBEL_DATA=$tmp/data
export TMPDIR=$sockets XDG_RUNTIME_DIR=$sockets

fail() {
  echo "FAIL: $*" >&2
  for log in "$tmp"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }; done
  exit 1
}

# start_quorbel ARGS...: starts the program in the background; its pid is in $started.
start_quorbel() {
  "$bin/quorbel" "$@" >"$tmp/quorbel.$((${#pids[@]} + 1)).log" 2>&1 &
  started=$!
  pids+=("$started")
}

# window_titled TITLE: the id of a visible window with exactly that title, or nothing.
window_titled() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Quorbel' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 0
}

# wait_window TITLE [SECONDS]: waits for the window and prints its id; fails after the time.
wait_window() {
  local title=$1 limit=${2:-30} id
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    id=$(window_titled "$title")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "no window titled '$title' after ${limit}s"
}

# wait_dialog PATTERN WHAT: waits for a visible window whose title matches the pattern and prints
# its id; fails with "WHAT" after ten seconds.
wait_dialog() {
  local id=""
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "$2"
}
