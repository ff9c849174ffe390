#!/usr/bin/env bash
# Builds Orvel for Linux/X11 and runs it: on your desktop when there is one, otherwise on a
# private virtual display, saving screenshots under build/screenshots/.
# Usage: tools/run.sh [width [height]]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" x11-utils  # the preset configures the tests too
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target orvel  # the program alone; the test command builds the tests
exe="$PWD/build/linux/orvel"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$exe" "$@"
fi

ensure_packages "${DISPLAY_PACKAGES[@]}" x11-apps
shots="$PWD/build/screenshots"
mkdir -p "$shots"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

wait_for_display() { for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
# A display number well away from the ones desktops use.
number=99
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
# -noreset: the display polls' clients come and go, and a server resetting after its last
# client refuses the next one meanwhile.
Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 & pids+=($!)
export DISPLAY=":$number"
wait_for_display || { echo "Xvfb did not start" >&2; exit 1; }
openbox >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
sleep 1  # openbox announces itself before it has finished starting; windows mapped then stay unfocused
# Something to mirror in the top-left corner: a ticking clock and the X logo.
xclock -update 1 -geometry 200x180+10+10 >/dev/null 2>&1 & pids+=($!)
xlogo -geometry 180x180+380+10 >/dev/null 2>&1 & pids+=($!)

shot() { xwd -root -silent | python3 tools/xwd2png.py "$1"; echo "Screenshot: $1"; }
wait_for() {  # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

echo "No desktop found: running on private display $DISPLAY"
"$exe" "$@" & app=$!; pids+=($app)
# Without a Corvane.ini beside it, Orvel first says so; OK it once the box has the focus.
if wait_for 5 sh -c '[ "$(xdotool getwindowfocus getwindowname)" = orvel ]'; then
  shot "$shots/missing-settings.png"
  xdotool key Return
fi
wait_for 5 xdotool search --onlyvisible --name '^OrvelForm$' || { echo "The window did not appear" >&2; exit 1; }
sleep 1.5
shot "$shots/orvel.png"
# Press "Close App" as a user would: 36 px from the right, 22 px from the bottom, 121 x 56.
win=$(xdotool search --onlyvisible --name '^OrvelForm$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" $((WIDTH - 36 - 60)) $((HEIGHT - 22 - 28)) click 1
wait_for 5 sh -c "! kill -0 $app" || kill "$app"
wait "$app" && echo "Orvel exited with code 0"
