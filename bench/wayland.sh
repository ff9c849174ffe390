#!/usr/bin/env bash
# The Wayland rows of the benchmark: on a private headless sway session (pixman renderer),
# with a native Wayland window at the origin that repaints the pattern every 40 ms (busy) or
# is stopped (still), orvel mirroring 600 x 200 through screencopy, its frames to XWayland by
# shared memory and, for comparison, through the X connection (ORVEL_NO_SHM=1, as before);
# beside the naive alternative: grim copying the same rectangle in a loop, as fast as it goes
# (PPM, so no time goes into compression). Then the pictures orvel shows a second while the
# painter changes the corner every 40 ms, read from its window's pixels (orvel_frame_reader),
# in two runs at two phases of the painter.
# Usage: bench/wayland.sh [--seconds N] [--before ORVEL]
#   --before ORVEL  another build of orvel (the one before a change), measured in the same
#                   session beside this one: busy, still and the pictures shown
# Results: build/bench/results/wayland.md
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/deps.sh

seconds=10
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1 (see the top of $0)" >&2; exit 2 ;;
  esac
done

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" libxdamage-dev libxext-dev \
  libbenchmark-dev
out="$root/build/bench"
build="$out/linux-wayland"
results="$out/results"
mkdir -p "$results"
echo "== Building orvel, the painter and frame_counter into $build"
cmake --preset linux -B "$build" -DORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target orvel orvel_wl_paint frame_counter orvel_frame_reader
sh tests/wayland/session_user.sh
user=orvelsway

work=$(mktemp -d /tmp/orvel-bench-wayland.XXXXXX)
chmod 755 "$work"
mkdir -m 700 "$work/run" "$work/home"
chown "$user:" "$work/run" "$work/home"
sway_pid="" holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

as_user() {  # as_user COMMAND...: in the session, as its user
  setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
    PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    WAYLAND_DISPLAY="${wayland_display:-}" SWAYSOCK="${swaysock:-}" DISPLAY="${x_display:-}" "$@"
}

cat >"$work/sway.config" <<'EOF'
output HEADLESS-1 resolution 1280x1024 position 0 0 bg #305070 solid_color
default_border none
default_floating_border none
for_window [app_id="orvel-paint"] floating enable, move position 0 0
for_window [title="OrvelForm"] floating enable
EOF
chmod 644 "$work/sway.config"
# exec all the way down, so $! is sway's own pid.
(cd "$work" && exec setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
  PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$work/sway.config" >"$work/sway.log" 2>&1) &
sway_pid=$!
end=$((SECONDS + 15))
until [ -n "$(ls "$work/run" | grep -v lock | grep '^wayland-' || true)" ] &&
      [ -n "$(ls "$work/run" | grep '^sway-ipc' || true)" ]; do
  [ $SECONDS -lt $end ] || { echo "sway did not start (see $work/sway.log)" >&2; exit 1; }
  sleep 0.05
done
wayland_display=$(ls "$work/run" | grep -v lock | grep '^wayland-' | head -1)
swaysock="$work/run/$(ls "$work/run" | grep '^sway-ipc' | head -1)"
as_user swaymsg exec "env > $work/run/env.part && mv $work/run/env.part $work/run/env"
until [ -f "$work/run/env" ]; do sleep 0.05; done
x_display=$(sed -n 's/^DISPLAY=//p' "$work/run/env")
# XWayland starts with the first X client and ends with the last: one that stays keeps it
# up, so its CPU (it draws orvel's window) can be counted from before orvel starts.
(cd "$work" && exec setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
  DISPLAY="$x_display" XDG_RUNTIME_DIR="$work/run" xprop -root -spy >/dev/null 2>&1) &
holder_pid=$!
end=$((SECONDS + 10))
until xwayland_pid=$(pgrep -u "$user" -f "^Xwayland $x_display "); do
  [ $SECONDS -lt $end ] || { echo "XWayland did not start" >&2; exit 1; }
  sleep 0.05
done

# exec all the way down, so $! is the painter's own pid: other sessions of the same user may
# run painters of their own, which a search by name would find.
(cd "$work" && exec setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
  PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  WAYLAND_DISPLAY="$wayland_display" "$build/tests/orvel_wl_paint" 640 240 1 0 40 >/dev/null 2>&1) &
painter_pid=$!
until as_user swaymsg -t get_tree | grep -q '"app_id": "orvel-paint"'; do sleep 0.05; done

cpu_ms() {  # cpu_ms PID: utime+stime in ms
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"
}

sway_alone() {  # sway_alone: sway's ms/s with nothing copying
  local before after
  before=$(cpu_ms "$sway_pid")
  sleep "$seconds"
  after=$(cpu_ms "$sway_pid")
  awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { print (a - b) / s }'
}

builds=(orvel)
[ -n "$before" ] && builds+=(before)
for b in "${builds[@]}"; do
  mkdir -p "$work/$b"
  if [ "$b" = before ]; then cp "$before" "$work/$b/orvel"; else cp "$build/orvel" "$work/$b/orvel"; fi
  printf '[INFO2]\r\nScreenXPos=0\r\nScreenYPos=400\r\nScreenWidth=665\r\nScreenHeight=354\r\n' \
    >"$work/$b/Corvane.ini"
  chown -R "$user:" "$work/$b"
done
orvel_row() {  # orvel_row BUILD [NAME=VALUE...]: frame_counter's result line for one orvel run
  local line b=$1
  shift
  line=$( (cd "$work" && as_user env "$@" "$build/bench/frame_counter" --name OrvelForm \
    --server-pid "$sway_pid" --wm-pid "$xwayland_pid" --seconds "$seconds" -- "$work/$b/orvel") \
    2>"$work/orvel.err") || { echo "orvel failed: $(tail -n 3 "$work/orvel.err")" >&2; line="failed=1"; }
  grep '^result' <<<"$line" || echo "$line"
}
shown_row() {  # shown_row BUILD: the pictures its window shows, read from its pixels
  local line pid
  (cd "$work" && exec setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
    PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    WAYLAND_DISPLAY="$wayland_display" DISPLAY="$x_display" "$work/$1/orvel" >/dev/null 2>&1) &
  pid=$!
  line=$(cd "$work" && as_user "$build/tests/orvel_frame_reader" --name OrvelForm \
    --seconds "$seconds" --warmup-ms 1000) || line="failed=1"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  echo "$line"
}

echo "== busy: the painter alone, ${seconds} s"
floor_busy=$(sway_alone)
echo "== busy: orvel, ${seconds} s"
busy_shm=$(orvel_row orvel ORVEL_ROW=shm)
echo "== busy: orvel, frames through the X connection, ${seconds} s"
busy_sent=$(orvel_row orvel ORVEL_NO_SHM=1)
busy_before="" still_before=""
if [ -n "$before" ]; then
  echo "== busy: the build before, ${seconds} s"
  busy_before=$(orvel_row before)
fi
shown=""
for run in 1 2; do
  for b in "${builds[@]}"; do
    echo "== pictures shown: $b, run $run, ${seconds} s"
    shown+="$b $run $(shown_row "$b");"
  done
  kill -USR2 "$painter_pid"  # the next run at another phase of the painter
done

echo "== grim in a loop, ${seconds} s"
sway_before=$(cpu_ms "$sway_pid")
grim_out=$(cd "$work" && as_user bash -c '
  end=$((SECONDS + '"$seconds"')); n=0
  while [ $SECONDS -lt $end ]; do grim -g "0,0 600x200" -t ppm - >/dev/null; n=$((n + 1)); done
  echo frames=$n; times')
sway_after=$(cpu_ms "$sway_pid")
grim_frames=$(sed -n 's/^frames=//p' <<<"$grim_out")
# `times`: the shell's own, then its children's user and system time, as 0m1.234s.
grim_cpu=$(tail -n 1 <<<"$grim_out" | awk '{
  t = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); sub("s", "", a[2]); t += a[1] * 60 + a[2] }
  print t * 1000 }')

# Still: the painter stopped; its last picture stays on the screen.
kill -STOP "$painter_pid"
sleep 2  # what the grim loop left to do settles first
echo "== still: nothing copying, ${seconds} s"
floor_still=$(sway_alone)
echo "== still: orvel, ${seconds} s"
still_shm=$(orvel_row orvel ORVEL_ROW=shm)
echo "== still: orvel, frames through the X connection, ${seconds} s"
still_sent=$(orvel_row orvel ORVEL_NO_SHM=1)
if [ -n "$before" ]; then
  echo "== still: the build before, ${seconds} s"
  still_before=$(orvel_row before)
fi
kill -CONT "$painter_pid"

python3 - "$seconds" "$grim_frames" "$grim_cpu" "$sway_before" "$sway_after" "$floor_busy" \
  "$floor_still" "$busy_shm" "$busy_sent" "$still_shm" "$still_sent" "$busy_before" \
  "$still_before" "$shown" <<'EOF' | tee "$results/wayland.md"
import sys
seconds = float(sys.argv[1])
grim_frames, grim_cpu = float(sys.argv[2] or 0), float(sys.argv[3] or 0)
sway_ms_s = (float(sys.argv[5]) - float(sys.argv[4])) / seconds
floor = {"busy": float(sys.argv[6]), "still": float(sys.argv[7])}
rows = {("busy", "shm"): sys.argv[8], ("busy", "sent"): sys.argv[9],
        ("still", "shm"): sys.argv[10], ("still", "sent"): sys.argv[11]}
if sys.argv[12]:
    rows[("busy", "before")], rows[("still", "before")] = sys.argv[12], sys.argv[13]
label = {"shm": "orvel (screencopy; frames to XWayland by shared memory)",
         "sent": "orvel, frames through the X connection (ORVEL_NO_SHM=1)",
         "before": "the build before (--before)"}
kinds = [k for k in ("shm", "sent", "before") if ("busy", k) in rows]
print(f"Headless sway 1.7 (pixman), a native window of 640 x 240 at the origin repainting every "
      f"40 ms (busy) or stopped (still); {seconds:.0f} s each.\n")
print("| screen | program | CPU ms/s: program | sway | XWayland | total | less nothing copying "
      "| frames/s | peak RSS MiB |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
mirror = {}
for screen in ("busy", "still"):
    fl = floor[screen]
    print(f"| {screen} | nothing copying (the painter {'alone' if screen == 'busy' else 'stopped'}) "
          f"| - | {fl:.1f} | - | {fl:.1f} | - | - | - |")
    for kind in kinds:
        f = dict(p.split("=", 1) for p in rows[(screen, kind)].split() if "=" in p)
        if "failed" in f:
            print(f"| {screen} | {label[kind]} | failed | | | | | | |")
            continue
        prog, comp, xw = float(f["prog_cpu_ms_s"]), float(f["x_cpu_ms_s"]), float(f["wm_cpu_ms_s"])
        total = prog + comp + xw
        mirror[(screen, kind)] = total - fl
        print(f"| {screen} | {label[kind]} | {prog:.1f} | {comp:.1f} | {xw:.1f} | {total:.1f} | "
              f"**{total - fl:.1f}** | {float(f['fps']):.2f} | {float(f['hwm_sum_kib']) / 1024:.1f} |")
gp = grim_cpu / seconds
print(f"| busy | grim -t ppm in a loop | {gp:.1f} | {sway_ms_s:.1f} | - | {gp + sway_ms_s:.1f} | "
      f"{gp + sway_ms_s - floor['busy']:.1f} | {grim_frames / seconds:.2f} | - |")
for kind in kinds:
    if ("busy", kind) in mirror and ("still", kind) in mirror and mirror[("busy", kind)] > 0:
        print(f"\n{label[kind]}: still / busy = {mirror[('still', kind)] / mirror[('busy', kind)]:.3f}")
print("\nPictures shown a second while the corner changes every 40 ms, read from the window's "
      "pixels (target >= 24.5):\n")
print("| build | run | pictures/s | missed between the first and last seen |")
print("|---|---:|---:|---:|")
shown_by = {}
for entry in filter(None, sys.argv[14].split(";")):
    build, run, rest = entry.split(" ", 2)
    f = dict(p.split("=", 1) for p in rest.split() if "=" in p)
    name = "orvel" if build == "orvel" else label["before"]
    if "per_s" not in f:
        print(f"| {name} | {run} | failed | |")
        continue
    print(f"| {name} | {run} | {float(f['per_s']):.2f} | {f['missed']} |")
    shown_by.setdefault(build, []).append(float(f["per_s"]))
for build, rates in shown_by.items():
    name = "orvel" if build == "orvel" else label["before"]
    verdict = "met" if len(rates) == 2 and min(rates) >= 24.5 else "not met"
    print(f"\n{name}: pictures shown >= 24.5 a second in both runs: {verdict} "
          f"({', '.join(f'{r:.2f}' for r in rates)})")
print("\nCPU is utime+stime per second of orvel's process tree, of the loop's grim processes, "
      "of sway (which also runs the painter's and the copies' compositing) and of XWayland "
      "(which draws orvel's window). Frames: orvel's counted through DAMAGE on its window "
      "under XWayland (none on a still screen, where nothing is drawn); grim's are completed "
      "copies of the rectangle.")
EOF
