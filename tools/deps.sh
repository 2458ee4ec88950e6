#!/usr/bin/env bash
# Installs the Debian 12 packages that ZorvexC needs to build, play and test,
# and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libopenal-dev libcurl4-openssl-dev libsodium-dev libx11-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  espeak-ng sox minisign
  fonts-liberation fonts-ipafont-gothic
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
