#!/usr/bin/env bash
# Set up, build and start the game from its base folder (build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
cd build/bin
exec ./ZorvexC
