#!/usr/bin/env bash
# What an update that changes one program costs, file by file and by the
# whole archive, against the floor of the same archive fetched with curl,
# checked with b2sum and unpacked with tar. Two releases are made with
# tools/release.sh from stripped programs and the build's assets (the next
# one differs in the game only), served by zorvex-scored on 127.0.0.1; the
# installed version is the first release unpacked; the updater is the test
# key build. Prints bytes downloaded and the median time of RUNS updates
# (the updater's whole run: fetch, build, switch, the game started).
#
#   bench/update/update-size.sh BUILD_DIR [RUNS]
#
# BUILD_DIR: a build with the tests (ZC_BUILD_TESTS=ON), the targets
# Refitter_testkey, ZorvexC_next, zorvex-scored and assets built.
set -euo pipefail
build=$(realpath -- "${1:?usage: update-size.sh BUILD_DIR [RUNS]}")
runs=${2:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
key=$build/tests/launcher/testkey
work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  # A game the updater started from this installation (it has no display).
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in "$work"/*) kill -9 "${p#/proc/}" 2>/dev/null || true ;; esac
  done
  rm -rf "$work"
}
trap cleanup EXIT

now=$("$build/bin/ZorvexC" --version | cut -d' ' -f2)
next=$("$build/tests/ZorvexC_next" --version | cut -d' ' -f2)
for v in now next; do
  b=$work/base-$v
  mkdir -p "$b"
  cp -a "$build/bin/sound" "$build/bin/image" "$build/bin/locale" "$b/"
  cp "$build/bin/HopperHttp" "$b/HopperHttp"
  cp "$build/tests/Refitter_testkey" "$b/Refitter.exe"
  if [ $v = now ]; then cp "$build/bin/ZorvexC" "$b/ZorvexC"; else cp "$build/tests/ZorvexC_next" "$b/ZorvexC"; fi
  strip "$b/ZorvexC" "$b/HopperHttp" "$b/Refitter.exe"
done
for v in "$now:now" "$next:next"; do
  bash "$src/tools/release.sh" --version "${v%%:*}" --secret-key "$key/test.sec" --out "$work/serve/list" \
    --from "$work/base-${v##*:}" >/dev/null
done
# The same release without its list: the archive road.
mkdir -p "$work/serve/whole"
cp -a "$work/serve/list/zorvexc" "$work/serve/whole/"
sed -i '/^files/d' "$work/serve/whole/zorvexc/release.txt"
minisign -S -s "$key/test.sec" -m "$work/serve/whole/zorvexc/release.txt" >/dev/null

"$build/bin/zorvex-scored" --listen 127.0.0.1:0 --db "sqlite:$work/scores.sqlite" --downloads "$work/serve" \
  >"$work/server.out" 2>/dev/null &
server=$!
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
address=$(head -n 1 "$work/server.out")
address=${address##* }
address=${address#http://}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The updater's run on a fresh installation of the first release: "total
# build" seconds, the whole run and its part from the first download to the
# switch (fetch, check and unpack, or the file by file build), as its
# steps on stderr were timed.
update() {
  local inst=$work/inst
  rm -rf "$inst"
  mkdir -p "$inst/lib/zorvexc"
  tar -xzf "$work/serve/list/zorvexc/zorvexc-$now.tar.gz" -C "$inst/lib/zorvexc"
  cp "$build/tests/Refitter_testkey" "$inst/lib/zorvexc/Refitter.exe"
  sync
  local t0
  t0=$EPOCHREALTIME
  env DISPLAY= WAYLAND_DISPLAY= ZORVEX_DOWNLOAD_BASE="http://$address/download/$1/" \
    ZC_HOPPER_MESSAGE_LOG="$work/messages.txt" "$inst/lib/zorvexc/Refitter.exe" /FILE=zorvexc \
    /SERVER_PATH=zorvexc /APPTITLE=zorvexc 2>&1 >/dev/null | while IFS= read -r l; do echo "$EPOCHREALTIME $l"; done \
    >"$work/updater.err"
  echo "$EPOCHREALTIME end" >>"$work/updater.err"
  [ "$(cat "$inst/lib/zorvexc/version")" = "$next" ] || {
    echo "the update to $next failed:" >&2
    cat "$work/updater.err" >&2
    exit 1
  }
  awk -v t0="$t0" '/% Downloading/ && !d { d = $1 } /Switching/ { s = $1 } / end$/ { e = $1 }
    END { printf "%.3f %.3f\n", e - t0, s - d }' "$work/updater.err"
}

# The floor: the same archive fetched, its hash taken, unpacked.
floor() {
  rm -rf "$work/floor"
  mkdir -p "$work/floor/out"
  sync
  local t0 t1
  t0=$EPOCHREALTIME
  curl -sf -o "$work/floor/a.tar.gz" "http://$address/download/whole/zorvexc/zorvexc-$next.tar.gz"
  b2sum -l 512 "$work/floor/a.tar.gz" >/dev/null
  tar -xzf "$work/floor/a.tar.gz" -C "$work/floor/out"
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc
}

declare -A total build
for road in list whole; do
  for _ in $(seq "$runs"); do update $road; done >"$work/times.txt"
  total[$road]=$(cut -d' ' -f1 "$work/times.txt" | median)
  build[$road]=$(cut -d' ' -f2 "$work/times.txt" | median)
  [ $road != list ] || said=$(grep -o "Refitter: version.*" "$work/updater.err")
done
floor=$(for _ in $(seq "$runs"); do floor; done | median)
archive=$(stat -c %s "$work/serve/list/zorvexc/zorvexc-$next.tar.gz")
list=$(stat -c %s "$work/serve/list/zorvexc/files-$next.txt")
files=$(echo "$said" | sed -n 's/.*downloaded, \([0-9]*\) bytes.*/\1/p')
echo "updater: $said"
echo "downloaded file by file: $files bytes of files + $list bytes of list = $(echo "scale=1; 100 * ($files + $list) / $archive" | bc) % of the archive ($archive bytes)"
echo "median of $runs, seconds:"
echo "  floor (curl + b2sum + tar of the archive):  $floor"
echo "  first download to switch, file by file:    ${build[list]} ($(echo "scale=2; ${build[list]} / $floor" | bc) x the floor)"
echo "  first download to switch, whole archive:   ${build[whole]} ($(echo "scale=2; ${build[whole]} / $floor" | bc) x)"
echo "  whole updater run, file by file:           ${total[list]} ($(echo "scale=2; ${total[list]} / $floor" | bc) x)"
echo "  whole updater run, whole archive:          ${total[whole]} ($(echo "scale=2; ${total[whole]} / $floor" | bc) x)"
