#!/bin/sh
# Makes the Wine prefix the end-to-end tests share: new for every run, booted before they start.
set -eu
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Booting needs no display; never touch one the tests did not make.
unset DISPLAY WAYLAND_DISPLAY
if [ -d "$prefix" ]; then
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
fi
# setarch -R: Wine's heap kept off its fixed addresses, as for every Wine start of the tests.
timeout 180 setarch -R wineboot -i
timeout 60 wineserver -w
echo "wine prefix ready: $prefix"
