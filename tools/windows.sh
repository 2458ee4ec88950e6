#!/usr/bin/env bash
# Builds the Windows programs (64-bit, mingw-w64) on Debian 12:
#
#   bash tools/windows.sh
#
# leaves ZorvexC.exe and HopperHttp.exe with OpenAL32.dll, sound\, image\
# and locale\ in build-windows/bin (the base folder, ready to copy to a
# Windows machine), and the updater in build-windows/updater/Refitter.exe.
# The libraries come from tools/windows-deps.sh (built once, then cached);
# the build's own generators (sounds, pictures, icon) run under Wine.
# ZC_WINDOWS_BUILD names another build folder; ZC_BUILD_TESTS=ON builds the
# tests too (tools/test.sh runs them: ZC_TEST_CONFIGS=windows).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZC_WINDOWS_BUILD:-build-windows}
tests=${ZC_BUILD_TESTS:-OFF}

prefix=$(bash tools/windows-deps.sh | tail -n 1)
# Making the Wine prefix takes tens of seconds, once; the generators would
# otherwise wait for it inside the build.
bash tools/wine-run.sh --init

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64.cmake -DZC_WINDOWS_DEPS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_SERVER=OFF -DZC_BUILD_TESTS="$tests"
cmake --build "$build" -j"$(nproc)"

echo "Windows programs: $build/bin (ZorvexC.exe, HopperHttp.exe, OpenAL32.dll, sound, image, locale)"
echo "Updater: $build/updater/Refitter.exe"
