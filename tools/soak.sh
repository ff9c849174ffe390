#!/usr/bin/env bash
# The long soaks, not part of CI (which runs 45-second forms of them: soak_short and
# wayland_soak_short).
# X11 (the default): the Linux/X11 program on a private Xvfb + openbox desktop for 30 minutes
# (or the seconds given), at its own 25 frames a second, resized, minimised, restored and
# covered every 30 s. Passes when, after a minute's warm-up, its file descriptors, its X
# resources and its resident memory stay flat, the quiet spans (ticks and the raise) make
# fewer heap allocations than one a tick would add (1.5 per tick), and every cycle still
# mirrors.
# --wayland: the program on the screencopy route of a private headless sway for 30 minutes,
# the outputs added, turned and rescaled every 30 s; passes when, after a minute's warm-up,
# its file descriptors, its resident memory and the compositor's and XWayland's mappings of
# its buffers stay flat and every cycle still mirrors.
# Usage: tools/soak.sh [--wayland] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
wayland=0
if [ "${1:-}" = "--wayland" ]; then wayland=1; shift; fi
seconds=${1:-1800}
cmake --preset linux >/dev/null
if [ $wayland = 1 ]; then
  cmake --build --preset linux -j8 --target orvel orvel_wayland_soak orvel_wl_paint
  sh tests/wayland/session_user.sh
  exec build/linux/tests/orvel_wayland_soak --program="$PWD/build/linux/orvel" \
    --seconds="$seconds" --warmup-s=60 --cycle-s=30
fi
cmake --build --preset linux -j8 --target orvel orvel_soak orvel_alloc_count
exec build/linux/tests/orvel_soak --program="$PWD/build/linux/orvel" \
  --alloc-counter="$PWD/build/linux/tests/liborvel_alloc_count.so" \
  --seconds="$seconds" --warmup-s=60 --cycle-s=30
