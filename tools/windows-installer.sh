#!/usr/bin/env bash
# Builds the Windows installer on Debian 12:
#
#   bash tools/windows-installer.sh
#
# builds the Windows programs (tools/windows.sh) and packs their base folder
# into build-windows/ZorvexC-<version>-setup.exe with NSIS
# (packaging/windows/ZorvexC.nsi), the version being the build's own.
# ZC_WINDOWS_BUILD names another build folder, as for tools/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZC_WINDOWS_BUILD:-build-windows}

# Debian's NSIS; the build looks for makensis when it is configured.
if ! command -v makensis >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nsis
fi

bash tools/windows.sh
cmake --build "$build" --target zc_windows_installer
echo "Windows installer: $build/ZorvexC-$(cat "$build/packaging/version")-setup.exe"
