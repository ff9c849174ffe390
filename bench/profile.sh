#!/usr/bin/env bash
# Where one program's time goes: runs it like bench/run.sh does and samples its processes and
# the X server with perf (a software clock, so it works without hardware counters), then
# prints the share of each process and library and the hottest functions.
# Usage: bench/profile.sh PROGRAM [default|large] [SECONDS] [still|busy|partial]
#   (after bench/run.sh has built)   PROGRAM: floor, xzoom, ffplay, orvel or wine
#   busy: bench/busy_screen draws over the capture rectangle meanwhile (partial: over a 60 x 20
#   spot in it); the client itself is not sampled, the X server's work for it is (bench/run.sh
#   measures it alone: busy_screen's row)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/deps.sh
ensure_packages linux-perf

name=${1:?usage: bench/profile.sh PROGRAM [default|large] [SECONDS] [still|busy|partial]}
workload=${2:-default}
seconds=${3:-5}
state=${4:-still}
out="$root/build/bench"
tools="$out/linux/bench"
[ -x "$tools/frame_counter" ] || { echo "build first: bench/run.sh" >&2; exit 1; }
if ! perf stat -e cpu-clock true >/dev/null 2>&1; then
  echo "perf cannot sample here (kernel.perf_event_paranoid?)" >&2
  exit 1
fi

work=$(mktemp -d)
. bench/lib.sh
trap 'stop_display; rm -rf "$work"' EXIT

read -r w h cw ch screen top < <(workload_args "$workload")
start_display "$screen"
[ "$state" = busy ] && start_busy "$w" "$h"
[ "$state" = partial ] && start_busy "$w" "$h" --spot
program_command "$name" "$workload" "$w" "$h" "$cw" "$ch" "$top"
"$tools/frame_counter" "${title[@]}" --server-pid "$server_pid" --seconds $((seconds + 2)) \
  -- "${cmd[@]}" >"$work/result.txt" &
counter=$!
sleep 2  # past start-up and the first frame
descendants() { local p; for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do echo "$p"; descendants "$p"; done; }
pids=$(descendants "$counter" | paste -sd,)
perf record -e cpu-clock -F 2000 -p "$server_pid,$pids" -o "$work/perf.data" -- sleep "$seconds" \
  2>/dev/null
wait "$counter" || true
cat "$work/result.txt"

report=(perf report -i "$work/perf.data" --stdio --no-children --percent-limit 1)
echo
echo "== Share of the samples by process and library ($seconds s at 2000 samples a second)"
"${report[@]}" --sort comm,dso 2>/dev/null | grep -E '^ +[0-9]' | head -20
echo
echo "== Hottest functions"
"${report[@]}" --sort comm,dso,sym 2>/dev/null | grep -E '^ +[0-9]' | head -20
