#!/usr/bin/env bash
# The long soak: the Linux/X11 program on a private Xvfb + openbox desktop for 30 minutes
# (or the seconds given), at its own 25 frames a second, resized, minimised, restored and
# covered every 30 s. Passes when, after a minute's warm-up, its file descriptors, its X
# resources and its resident memory stay flat, the quiet spans (ticks and the raise) make fewer heap allocations than one a tick would add (1.5 per tick), and
# every cycle still mirrors. Not part of CI, which
# runs a 45-second form of it (the soak_short test).
# Usage: tools/soak.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
seconds=${1:-1800}
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target orvel orvel_soak orvel_alloc_count
exec build/linux/tests/orvel_soak --program="$PWD/build/linux/orvel" \
  --alloc-counter="$PWD/build/linux/tests/liborvel_alloc_count.so" \
  --seconds="$seconds" --warmup-s=60 --cycle-s=30
