#!/usr/bin/env bash
# Builds ZorvexC and installs it for the current user under ~/.local: no root
# needed for the install itself, and the installed copy updates itself when
# the player chooses "Update" (given the maker's public key, see below).
#
#   tools/install-user.sh [--prefix DIR] [--build-dir DIR] [-- CMAKE_ARGS...]
#
# CMAKE_ARGS go to the configure step, e.g.
#   -DZC_UPDATE_PUBLIC_KEY=RW...   the maker's minisign public key (without
#                                  it "Update" never installs anything)
#   -DZC_DOWNLOAD_BASE=https://.../download/
# Missing Debian packages are installed first (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="${HOME}/.local"
build=build-user
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--prefix DIR] [--build-dir DIR] [-- CMAKE_ARGS...]" >&2; exit 2 ;;
  esac
done

bash tools/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_TESTS=OFF "$@"
cmake --build "$build" -j"$(nproc)"
cmake --install "$build" --prefix "$prefix" --strip

if ! grep -q '^ZC_UPDATE_PUBLIC_KEY:STRING=RW' "$build/CMakeCache.txt"; then
  echo "Note: built without ZC_UPDATE_PUBLIC_KEY; \"Update\" will refuse every download." >&2
fi
echo "Installed ZorvexC $("$prefix/bin/zorvexc" --version | cut -d' ' -f2) for $(id -un): $prefix/bin/zorvexc"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "($prefix/bin is not on your PATH; the desktop menu entry works all the same.)" ;;
esac
