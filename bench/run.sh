#!/usr/bin/env bash
# The performance benchmark. Runs orvel and its peers one at a time, each alone on a fresh
# private X server with a window manager and a fixed pattern on the screen, at both
# workloads, on a still screen, a busy one and one that changes in part, and prints one table;
# then times one tick
# with Google Benchmark.
# Usage: bench/run.sh [--seconds N] [--programs LIST] [--screens LIST] [--no-wine] [--no-tick]
#                     [--before PATH]
#   --seconds N     span measured per program, workload and screen (default 10)
#   --programs LIST comma-separated, of: floor,xzoom,ffplay,orvel,wine,wayland (default all;
#                   wayland: the row on headless sway, bench/wayland.sh)
#   --screens LIST  of still,busy,partial (default all three); Orvel.exe runs on the still one.
#                   partial: a 60 x 20 spot in the capture rectangle changes every 40 ms
#   --no-wine       leave out Orvel.exe under Wine (no MinGW or Wine needed then)
#   --no-tick       leave out the Google Benchmark of one tick
#   --before PATH   also another build of orvel (the program at PATH), each row beside orvel's
#                   in the same run: the build before a change against the one after
# Results: build/bench/results/ (raw lines, the table, the benchmark's output).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/deps.sh

seconds=10
programs=floor,xzoom,ffplay,orvel,wine,wayland
screens=still,busy,partial
tick=1
before_exe=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --screens) screens=$2; shift 2 ;;
    --no-wine) programs=${programs//wine/}; shift ;;
    --no-tick) tick=0; shift ;;
    --before) before_exe=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1 (see the top of $0)" >&2; exit 2 ;;
  esac
done
[ -n "$before_exe" ] && programs="$programs,before"
wants() { [[ ",$programs," == *",$1,"* ]]; }
wants_screen() { [[ ",$screens," == *",$1,"* ]]; }

ensure_packages "${BUILD_PACKAGES[@]}" xvfb openbox x11-utils xzoom ffmpeg libxdamage-dev \
  libxext-dev libbenchmark-dev python3
if wants wine; then ensure_packages "${WINDOWS_PACKAGES[@]}"; fi

jobs=$(nproc)
out="$root/build/bench"
tools="$out/linux/bench"
results="$out/results"
mkdir -p "$results"
echo "== Building with the benchmarks into $out/linux"
cmake --preset linux -B "$out/linux" -DORVEL_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/linux" -j"$jobs"
if wants wine; then
  echo "== Building Orvel.exe into $out/windows"
  cmake --preset windows -B "$out/windows" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$out/windows" -j"$jobs"
fi

work=$(mktemp -d)
. bench/lib.sh
trap 'stop_display; rm -rf "$work"' EXIT

if wants wine && [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Creating the Wine prefix in $WINEPREFIX (once)"
  start_display 1280x1024
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 300 wineserver -w || true
  stop_display
fi

: >"$results/raw.txt"
echo "== Measuring, ${seconds} s per program, workload and screen"
for workload in default large; do
  read -r w h cw ch screen top < <(workload_args "$workload")
  for state in still busy partial; do
    wants_screen "$state" || continue
    drawing=() cover=()
    [ "$state" = busy ] && drawing=("$w" "$h")
    [ "$state" = partial ] && drawing=("$w" "$h" --spot) cover=(--min-cover 0)
    if [ "$state" != still ]; then
      # What the drawing costs the X server by itself: subtracted from every row of that screen.
      echo "  $state screen alone: $w x $h"
      start_display "$screen"
      if line=$("$tools/busy_screen" "${drawing[@]}" --measure "$seconds" --server-pid "$server_pid"); then
        sed -n "s/^result/program=busy workload=$workload screen=$state/p" <<<"$line" >>"$results/raw.txt"
      fi
      stop_display
    fi
    for name in floor xzoom ffplay orvel before wine; do
      wants "$name" || continue
      [ "$state" != still ] && [ "$name" = wine ] && continue  # Wine's figures are for reference
      echo "  $name: $w x $h into $cw x $ch, $state screen"
      err="$results/$name-$workload-$state.err"
      : >"$err"
      # Now and then a window never comes up on a fresh display (the machine is shared): the
      # row is tried once more before it counts as failed.
      for attempt in 1 2; do
        start_display "$screen"
        [ "$state" != still ] && start_busy "${drawing[@]}"
        program_command "$name" "$workload" "$w" "$h" "$cw" "$ch" "$top"
        line=$("$tools/frame_counter" "${title[@]}" "${cover[@]}" --server-pid "$server_pid" --wm-pid "$wm_pid" \
                 --seconds "$seconds" -- "${cmd[@]}" 2>>"$err") && ok=1 || ok=0
        stop_display
        [ "$ok" = 1 ] && break
        echo "  $name, attempt $attempt: $(tail -n 1 "$err")" >&2
      done
      if [ "$ok" = 1 ]; then
        tag="program=$name workload=$workload screen=$state"
        sed -n "s/^result/$tag expect=${cw}x${ch}/p; s/^proc/proc $tag/p" <<<"$line" >>"$results/raw.txt"
      else
        echo "program=$name workload=$workload screen=$state failed=1" >>"$results/raw.txt"
      fi
    done
  done
done

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
python3 bench/report.py "$results/raw.txt" --seconds "$seconds" --machine "$machine" \
  | tee "$results/table.md"

if wants wayland; then
  echo
  echo "== On a Wayland desktop"
  bash bench/wayland.sh --seconds "$seconds"
fi

if [ "$tick" = 1 ]; then
  echo
  echo "== One tick (Google Benchmark), on a fresh 2560 x 1600 display"
  start_display 2560x1600
  ORVEL_BENCH_X_PID=$server_pid "$tools/tick_benchmark" --benchmark_min_time=0.5 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    | tee "$results/tick.txt"
  stop_display
fi
