#!/usr/bin/env bash
# Every test of both builds: installs what is missing, builds the Linux/X11 program,
# Orvel.exe and the null backend's build, runs the unit tests natively, under Wine and on the
# null backend, both end-to-end suites and the package tests, then the README's commands.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
. tools/run_ctest.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
  "${DESKTOP_PACKAGES[@]}"

jobs=$(nproc)
root=$PWD
# Wine passes file names to Linux in the locale's charset, and the tests name files in UTF-8:
# a shell without a UTF-8 locale (LANG unset, as in a bare container or cron) gets C.UTF-8.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8

# The null backend first: it is small, and a contract change some backend missed fails here.
cmake --preset null >/dev/null
cmake --build --preset null -j"$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"

cmake --preset linux -DORVEL_WINDOWS_EXE="$root/build/windows/Orvel.exe" >/dev/null
cmake --build --preset linux -j"$jobs"

# A fresh Wine prefix for the unit tests of this run, booted up front, without the Mono and
# Gecko installers (the end-to-end suite makes its own the same way).
export WINEPREFIX="$root/build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
sh tests/e2e/make_wine_prefix.sh "$WINEPREFIX" >/dev/null 2>&1 ||
  { echo "Could not make the Wine prefix in $WINEPREFIX" >&2; exit 1; }

status=0
echo "== Null build: the tests that need no display"
ctest --preset null -j"$jobs" || status=1
echo "== Windows build: unit tests under Wine"
ctest --preset windows -j"$jobs" || status=1
echo "== Linux build: unit and end-to-end tests"
run_ctest linux -j"$jobs" || status=1
wineserver -k 2>/dev/null || true
echo "== The README's commands"
python3 tools/readme_commands.py || status=1
echo "== Linux build under ASan and UBSan: unit, end-to-end and fuzz tests"
bash tools/test-sanitize.sh || status=1
exit $status
