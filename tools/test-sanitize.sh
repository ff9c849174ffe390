#!/usr/bin/env bash
# The Linux program and its whole native suite (unit, end to end, fuzz targets for a few
# seconds each) built with AddressSanitizer and UndefinedBehaviorSanitizer by clang. Passes
# only when every test passes and no process of the run, the program under the end-to-end
# suite included, left a sanitizer report. The Windows side and the benchmarks are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
. tools/run_ctest.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$(nproc)"

# Outside the checkout, where the desktop session's user writes too (the preset's
# ORVEL_SANITIZER_DIR; the sanitizer_dir test makes it before the others).
reports="/tmp/orvel-sanitize$PWD/reports"
rm -rf "$reports"
status=0
run_ctest sanitize -j"$(nproc)" || status=1
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports from the run:" >&2
  for report in "$reports"/*; do
    echo "--- $report" >&2
    head -n 40 "$report" >&2
  done
  status=1
fi
exit $status
