#!/usr/bin/env bash
# Set up, build and run the tests. Two choices, both lists of words:
#
# ZC_TEST_CONFIGS  which build configurations (default: test)
#   test     build-test     RelWithDebInfo, the everyday development build
#   release  build-release  Release, the way players and packagers build
#   asan     build-asan     AddressSanitizer and UndefinedBehaviorSanitizer
#   windows  build-windows  64-bit Windows (mingw-w64, Release), its tests
#                           run under Wine in Xvfb; the libraries come from
#                           tools/windows-deps.sh (built once, then cached);
#                           the game test under Wine registers with a Linux
#                           zorvex-scored (build-test's, else build-host's)
#
# ZC_TEST_TIERS  which tiers of tests (default: unit process gui); "all" is
# every tier. Each test carries its tier as a CTest label (ctest -L unit):
#   unit     in-process: no window, no other program, loopback only
#   process  starts the real programs and servers (score server, speech)
#   gui      needs an X display; under xvfb-run -a when there is none
#   package  cmake --install, cpack, lintian, dpkg
# Tests that need PostgreSQL also carry the label "postgres"; a throwaway
# cluster is started for any run that has them.
#
# Everything:
#   ZC_TEST_CONFIGS="test release asan windows" ZC_TEST_TIERS=all bash tools/test.sh
# CI (.ci/run) runs every configuration, each with the tiers it says.
# Warnings are errors here (a user's own build only shows them).
set -euo pipefail
cd "$(dirname "$0")/.."

configs=${ZC_TEST_CONFIGS:-test}
tiers=${ZC_TEST_TIERS:-unit process gui}
if [ "$tiers" = all ]; then
  tiers="unit process gui package"
fi
for tier in $tiers; do
  case $tier in
    unit | process | gui | package) ;;
    *)
      echo "unknown tier '$tier' (unit, process, gui, package, or all)" >&2
      exit 2
      ;;
  esac
done
for config in $configs; do
  case $config in
    test | release | asan | windows) ;;
    *)
      echo "unknown configuration '$config' (test, release, asan, windows)" >&2
      exit 2
      ;;
  esac
done

echo "=== tools/test.sh: configurations: $configs; tiers: $tiers"
if [ "$configs" != "test release asan windows" ] || [ "$tiers" != "unit process gui package" ]; then
  echo "    (everything: ZC_TEST_CONFIGS=\"test release asan windows\" ZC_TEST_TIERS=all bash tools/test.sh)"
fi

bash tools/deps.sh test

# The layout is checked first: it takes seconds and needs no build.
bash tools/format.sh --check

# One CTest label expression for the chosen tiers: ^(unit|gui)$
label_regex="^($(echo $tiers | tr ' ' '|'))\$"

# The score server's tests run against PostgreSQL too: pg_virtualenv starts a
# throwaway PostgreSQL 15 cluster for each run and removes it afterwards.
# Only the process tier has such tests.
wrap=()
case " $tiers " in
  *" process "*) wrap+=(pg_virtualenv -v 15 env ZC_TEST_POSTGRES_URL=postgresql:///postgres) ;;
esac
if [ -z "${DISPLAY:-}" ]; then
  case " $tiers " in
    *" gui "* | *" package "*) wrap+=(xvfb-run -a -s "-screen 0 1280x1024x24") ;;
  esac
fi

# build_and_test FOLDER CMAKE-OPTIONS...: configures, builds and runs the
# chosen tiers in one build folder.
build_and_test() {
  local dir=$1
  shift
  echo "=== $dir: $*"
  cmake -S . -B "$dir" -DZC_BUILD_TESTS=ON -DZC_WERROR=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
  echo "=== $dir: ctest -L '$label_regex'"
  (cd "$dir" && "${wrap[@]}" ctest --output-on-failure -j2 -L "$label_regex")
}

# The Linux score server the Windows game registers with under Wine (the
# Windows build makes none): the test configuration's when that build is
# there, else a small Linux build of that one program. Prints its path.
host_score_server() {
  local dir=build-test
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    dir=build-host
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_TESTS=OFF -DZC_WERROR=ON >&2
  fi
  cmake --build "$dir" --target zorvex-scored -j"$(nproc)" >&2
  echo "$PWD/$dir/bin/zorvex-scored"
}

# The Windows build: its tests run under Wine, which draws every window (and
# wants a display even for the programs that show none).
windows_build_and_test() {
  local prefix scored
  prefix=$(bash tools/windows-deps.sh | tail -n 1)
  echo "=== build-windows: the Linux score server for the game test under Wine"
  scored=$(host_score_server)
  # Making the Wine prefix and starting its server once, before the build's
  # generators and CTest's test listing run under it.
  bash tools/wine-run.sh --init
  local wrap=()
  [ -n "${DISPLAY:-}" ] || wrap=(xvfb-run -a -s "-screen 0 1280x1024x24")
  echo "=== build-windows: cross build with $prefix"
  cmake -S . -B build-windows -DZC_BUILD_TESTS=ON -DZC_WERROR=ON -DZC_BUILD_SERVER=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64.cmake -DZC_WINDOWS_DEPS_PREFIX="$prefix" \
    -DZC_HOST_SCORED="$scored"
  cmake --build build-windows -j"$(nproc)"
  echo "=== build-windows: ctest -L '$label_regex' (under Wine); left out on Windows:"
  sed 's/^/    /' build-windows/windows-skipped.txt
  # Wine's server and desktop, started for the build with no display, start
  # again on the tests' display (see tools/wine-run.sh).
  (cd build-windows && "${wrap[@]}" bash -c 'bash ../tools/wine-run.sh --restart && ctest --output-on-failure -j2 -L "$1"' _ "$label_regex")
}

for config in $configs; do
  case $config in
    test) build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_SANITIZE=OFF ;;
    release) build_and_test build-release -DCMAKE_BUILD_TYPE=Release -DZC_SANITIZE=OFF ;;
    asan) build_and_test build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_SANITIZE=ON ;;
    windows) windows_build_and_test ;;
  esac
done
