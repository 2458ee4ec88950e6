#!/usr/bin/env bash
# Set up, build and run every test, in each configuration we ship or check:
#   build-test     RelWithDebInfo, the everyday development build
#   build-release  Release, the way players and packagers build
#   build-asan     AddressSanitizer and UndefinedBehaviorSanitizer
# Warnings are errors here (a user's own build only shows them). GUI tests
# run under a virtual X server when there is no display.
#
# ZC_TEST_CONFIGS picks configurations, e.g. ZC_TEST_CONFIGS="test asan".
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

configs=${ZC_TEST_CONFIGS:-test release asan}

# The score server's tests run against PostgreSQL too: pg_virtualenv starts a
# throwaway PostgreSQL 15 cluster for each run and removes it afterwards.
with_pg=(pg_virtualenv -v 15 env ZC_TEST_POSTGRES_URL=postgresql:///postgres)

with_display() {
  if [ -n "${DISPLAY:-}" ]; then
    "${with_pg[@]}" "$@"
  else
    "${with_pg[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}

# build_and_test FOLDER CMAKE-OPTIONS...: configures, builds and runs the
# whole suite in one build folder.
build_and_test() {
  local dir=$1
  shift
  echo "=== $dir: $*"
  cmake -S . -B "$dir" -DZC_BUILD_TESTS=ON -DZC_WERROR=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
  (cd "$dir" && with_display ctest --output-on-failure -j2)
}

for config in $configs; do
  case $config in
    test) build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_SANITIZE=OFF ;;
    release) build_and_test build-release -DCMAKE_BUILD_TYPE=Release -DZC_SANITIZE=OFF ;;
    asan) build_and_test build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_SANITIZE=ON ;;
    *)
      echo "unknown configuration '$config' (test, release, asan)" >&2
      exit 2
      ;;
  esac
done
