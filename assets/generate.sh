#!/usr/bin/env bash
# Builds the asset pack into a base folder:
#   generate.sh BASE_DIR IMAGE_TOOL
# writes BASE_DIR/sound/... (.zsd, RIFF WAVE 16-bit mono PCM) and
# BASE_DIR/image/... (.zim, PNG), then prints the time taken and the size.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BASE_DIR IMAGE_TOOL" >&2
  exit 2
fi
OUT=$1
IMAGE_TOOL=$2
# The pack replaces sound/ and image/ below OUT wholesale: insist on a real
# base folder.
if [ -z "$OUT" ] || [ ! -d "$OUT" ]; then
  echo "assets: base folder '$OUT' does not exist" >&2
  exit 2
fi
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in flite sox; do
  command -v "$tool" > /dev/null || { echo "assets: $tool is not installed" >&2; exit 1; }
done

start=$(date +%s.%N)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Stale clips from an earlier pack must not survive a rename.
rm -rf "$OUT/sound" "$OUT/image"
mkdir -p "$OUT/sound" "$OUT/image"

# shellcheck source=lib.sh
source "$HERE/lib.sh"
# shellcheck source=effects.sh
source "$HERE/effects.sh"
# shellcheck source=voices.sh
source "$HERE/voices.sh"
# shellcheck source=keys.sh
source "$HERE/keys.sh"

"$IMAGE_TOOL" "$OUT/image"

end=$(date +%s.%N)
files=$(find "$OUT/sound" "$OUT/image" -type f | wc -l)
bytes=$(find "$OUT/sound" "$OUT/image" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
awk -v s="$start" -v e="$end" -v b="$bytes" -v n="$files" \
  'BEGIN {printf "assets: %d files, %.2f MB, generated in %.1f s\n", n, b / 1048576, e - s}'
