#!/usr/bin/env bash
# Installs the Debian 12 packages that ZorvexC needs, and only those that are
# missing. "play" (the default): what building and playing need; "test": also
# what the tests and benchmarks need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libopenal-dev libcurl4-openssl-dev libsodium-dev libx11-dev libpng-dev
  libcpp-httplib-dev libsqlite3-dev libpqxx-dev libboost1.81-dev
  libspeechd-dev libglib2.0-dev gettext
  flite sox
  fonts-liberation fonts-ipafont-gothic
)
if [ "${1:-play}" = test ]; then
  packages+=(
    libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev minisign clang-format
    postgresql-15 chromium nodejs
    wrk nginx-light
    xvfb xauth
    desktop-file-utils appstream
    dpkg-dev lintian
    speech-dispatcher speech-dispatcher-audio-plugins dbus-daemon at-spi2-core python3-pyatspi
  )
fi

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
