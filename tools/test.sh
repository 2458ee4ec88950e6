#!/usr/bin/env bash
# Set up, build and run every test. GUI tests run under a virtual X server
# when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_BUILD_TESTS=ON
cmake --build build-test -j"$(nproc)"
cd build-test
if [ -n "${DISPLAY:-}" ]; then
  ctest --output-on-failure -j2
else
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2
fi
