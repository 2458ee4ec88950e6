#!/usr/bin/env bash
# Set up, build and run every test. GUI tests run under a virtual X server
# when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_BUILD_TESTS=ON
cmake --build build-test -j"$(nproc)"
cd build-test
# The score server's tests run against PostgreSQL too: pg_virtualenv starts a
# throwaway PostgreSQL 15 cluster for the run and removes it afterwards.
with_pg=(pg_virtualenv -v 15 env ZC_TEST_POSTGRES_URL=postgresql:///postgres)
if [ -n "${DISPLAY:-}" ]; then
  "${with_pg[@]}" ctest --output-on-failure -j2
else
  "${with_pg[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2
fi
