#!/usr/bin/env bash
# Runs a cross-built Windows program under 64-bit Wine: the emulator CMake
# and CTest use for the Windows build (cmake/MinGW64.cmake).
#
#   tools/wine-run.sh [--dll-dir=DIR]... PROGRAM.exe [ARG]...
#   tools/wine-run.sh --init      only make the prefix and start the server
#   tools/wine-run.sh --restart   the same, after stopping a running server
#
# Wine's desktop lives as long as the server and takes the display of the
# program that started it: started with no display (for the build's
# generators), it has no screen, and no window can be made under it. Before
# tests that show windows, --restart on their display.
#
# Run --init before ctest: making a prefix takes longer than
# gtest_discover_tests waits for a test program to list its tests (5 s).
#
# DLL folders go on the program's WINEPATH. The Wine prefix is
# ${ZC_WINEPREFIX:-~/.cache/zorvexc/wine64} unless WINEPREFIX is set; it is
# made on first use. Wine's own messages are off unless WINEDEBUG is set.
set -euo pipefail

dll_dirs=()
init_only=0
restart=0
while [ $# -gt 0 ]; do
  case $1 in
    --init) init_only=1; shift ;;
    --restart) init_only=1; restart=1; shift ;;
    --dll-dir=*) dll_dirs+=("${1#--dll-dir=}"); shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || [ "$init_only" = 1 ] || { echo "usage: $0 [--dll-dir=DIR]... PROGRAM.exe [ARG]..." >&2; exit 2; }

export WINEPREFIX=${WINEPREFIX:-${ZC_WINEPREFIX:-$HOME/.cache/zorvexc/wine64}}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: the programs need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

mkdir -p "$(dirname "$WINEPREFIX")"
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
# Wine's server and its services (services.exe, winedevice.exe...) outlive
# the program and keep every descriptor of the process that started them. A
# test runner reading the program's output would then wait for them forever,
# so they are started here with none of ours, and before the program.
server_running() {
  local id
  id=$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  compgen -G "/tmp/.wine-$(id -u)/server-$id/socket" >/dev/null ||
    compgen -G "/tmp/wine-*/server-$id/socket" >/dev/null
}
if [ "$restart" = 1 ] && [ -d "$WINEPREFIX" ]; then
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
fi
if [ ! -f "$WINEPREFIX/.zc-ready" ] || ! server_running; then
  # Parallel test runs share the prefix: one prepares it, the others wait.
  exec 8>"$WINEPREFIX.lock"
  flock 8
  if [ ! -f "$WINEPREFIX/.zc-ready" ]; then
    # Making a prefix takes Wine tens of seconds, once.
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    "$wineserver" -w </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.zc-ready"
  fi
  if ! server_running; then
    # A persistent server, so that each run does not pay for starting one,
    # and Wine's services brought up by wineboot.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot </dev/null >/dev/null 2>&1
  fi
  exec 8>&-
fi

[ "$init_only" = 0 ] || exit 0

if [ ${#dll_dirs[@]} -gt 0 ]; then
  winepath=
  for d in "${dll_dirs[@]}"; do
    # Wine maps / to drive Z: in every prefix it makes.
    d=$(cd "$d" 2>/dev/null && pwd || echo "$d")
    winepath+="${winepath:+;}Z:${d//\//\\}"
  done
  export WINEPATH="$winepath${WINEPATH:+;$WINEPATH}"
fi

# The helpers Wine starts for a program keep its Unix standard error: above
# all the desktop's explorer.exe, which stays while any program of the prefix
# is on the desktop and quits a second after the last one leaves. A test
# runner reading to the end of the program's output would wait for it, so
# behind parallel tests a program that has ended looks hung until its time
# limit. The program's standard error therefore goes to a nameless file,
# passed on as it grows by a tail that ends with the program.
err=$(mktemp "${TMPDIR:-/tmp}/zc-wine-err.XXXXXX")
exec 7<>"$err"
rm -f "$err"
"$wine" "$@" 2>&7 7>&- <&0 &
program=$!
tail -s 0.2 -n +1 -f --pid="$program" /dev/fd/7 >&2 &
relay=$!
exec 7>&-
trap 'kill -TERM "$program" 2>/dev/null' TERM INT HUP
# wait returns early when a signal arrives; the program's own status is the
# one that counts. Once it is reaped the tail sees it gone, passes on the
# rest and ends, before this script does.
while :; do
  status=0
  wait "$program" || status=$?
  kill -0 "$program" 2>/dev/null || break
done
wait "$relay" || true
exit "$status"
