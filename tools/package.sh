#!/usr/bin/env bash
# Builds the two downloads into build/packages/: Orvel-<version>-win64.zip (Orvel.exe) and
# orvel-<version>-linux-<arch>.tar.gz, through each preset's build, install rules and CPack.
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"  # the presets configure the tests too

for preset in windows linux; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  cpack --preset "$preset"
done
rm -rf build/packages/_CPack_Packages  # CPack's staging folders
ls -l build/packages
