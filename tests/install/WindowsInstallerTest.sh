#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own (a player's
# fresh account): run silently it installs the base folder under
# %LOCALAPPDATA%\Programs\ZorvexC with a Start menu entry and an entry in
# the Apps list; the installed game starts and speaks its title through
# OpenAL Soft's wave output; the uninstaller, run silently, removes the
# program and keeps the player's profile, and with /REMOVEPROFILE removes
# that too, but never a file of the player's that shares the folder.
#
#   WindowsInstallerTest.sh SETUP.exe BASE_DIR VERSION WINE_RUN
#
# Needs a display (Wine draws the game's window): run it under xvfb-run.
set -euo pipefail

setup=$1
base=$2
version=$3
wine_run=$4

[ -f "$setup" ] || { echo "no installer at $setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zc-installer-test.XXXXXX")
export WINEPREFIX=$work/prefix
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
cleanup() {
  # The prefix's persistent server and whatever still runs in it.
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
wine() { timeout 120 bash "$wine_run" "$@" </dev/null; }
# A Windows command's output, without the CRs.
wine_out() { wine "$@" 2>/dev/null | tr -d '\r'; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
# Waits (at most 90 s) until the command succeeds.
wait_for() {
  local i
  for i in $(seq 1 180); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

bash "$wine_run" --init
local_app=$(wine_out cmd /c echo %LOCALAPPDATA%)
roaming=$(wine_out cmd /c echo %APPDATA%)
unix() { wine_out winepath -u "$1"; }
instdir_win="$local_app\\Programs\\ZorvexC"
instdir=$(unix "$instdir_win")
link=$(unix "$roaming\\Microsoft\\Windows\\Start Menu\\Programs\\ZorvexC.lnk")
datadir=$(unix "$roaming\\wexco\\ZorvexC")
for path in "$local_app" "$roaming" "$instdir" "$link" "$datadir"; do
  [ -n "$path" ] || { echo "Wine did not name the user's folders" >&2; exit 1; }
done
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZorvexC'
profile_key='HKCU\Software\wexco\ZorvexC'

reg_value() { wine_out reg query "$1" /v "$2" | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }
# reg answers 1 for a key that is not there (and Wine or the time limit
# something else).
key_status() {
  local rc=0
  wine reg query "$1" >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
no_key() { [ "$(key_status "$1")" = 1 ]; }
same_tree() {
  diff <(cd "$base" && find . | sort) <(cd "$instdir" && find . ! -name Uninstall.exe ! -name version | sort) &&
    cmp -s "$base/ZorvexC.exe" "$instdir/ZorvexC.exe" && cmp -s "$base/OpenAL32.dll" "$instdir/OpenAL32.dll"
}
equals() { [ "$1" = "$2" ] || { echo "  got '$1', want '$2'" >&2; return 1; }; }
gone() { [ ! -e "$1" ]; }
uninstalled() { gone "$1/Uninstall.exe" && no_key "$uninstall_key"; }

# --- Silent install into the player's own folders.
start=$(now)
check "the silent installer succeeds" wine "$setup" /S
echo "silent install: $(elapsed "$start") s"
check "the base folder is installed whole" same_tree
check "the version file says $version" equals "$(tr -d '\r\n' <"$instdir/version")" "$version"
check "the uninstaller is installed" test -f "$instdir/Uninstall.exe"
check "the Start menu entry exists" test -f "$link"
check "the Apps entry names the program" equals "$(reg_value "$uninstall_key" DisplayName)" ZorvexC
check "the Apps entry has the version" equals "$(reg_value "$uninstall_key" DisplayVersion)" "$version"
check "the Apps entry has the publisher" equals "$(reg_value "$uninstall_key" Publisher)" wexco
check "the Apps entry knows the folder" equals "$(reg_value "$uninstall_key" InstallLocation)" "$instdir_win"
check "the Apps entry has the game's icon" equals "$(reg_value "$uninstall_key" DisplayIcon)" "\"$instdir_win\\ZorvexC.exe\",0"
check "the Apps entry uninstalls quietly" \
  equals "$(reg_value "$uninstall_key" QuietUninstallString)" "\"$instdir_win\\Uninstall.exe\" /S"
size_kb=$(($(reg_value "$uninstall_key" EstimatedSize)))
files_kb=$(($(du -sk --apparent-size "$instdir" | cut -f1)))
check "the Apps entry's size is the folder's (${size_kb} KB for ${files_kb} KB)" \
  test "$size_kb" -gt $((files_kb * 9 / 10)) -a "$size_kb" -lt $((files_kb * 11 / 10))

# --- The installed game starts, from its folder as the Start menu entry
# starts it, and speaks its title through the wave output: silence, the
# title voice from half a second, the opening loop from two seconds on.
wav=$work/game.wav
printf '[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\n[wave]\nfile = %s\n' \
  "$(wine_out winepath -w "$wav")" >"$(unix "$roaming")/alsoft.ini"
(cd "$instdir" && ALSOFT_DRIVERS=wave ZORVEX_SCORE_SERVER=http://127.0.0.1:9 \
  exec timeout 120 bash "$wine_run" ./ZorvexC.exe </dev/null >"$work/game.log" 2>&1) &
game=$!
# RMS of the recording (OpenAL Soft's float or 16-bit samples, all
# channels) over each [from, to) second given.
rms() {
  python3 - "$wav" "$@" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
pos, channels, rate, bits, is_float, samples = 12, 0, 0, 0, False, b""
while pos + 8 <= len(data):
    kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = pos + 8
    if kind == b"fmt ":
        tag, channels, rate = struct.unpack("<HHI", data[body:body + 8])
        bits = struct.unpack("<H", data[body + 14:body + 16])[0]
        is_float = tag == 3 or (tag == 0xFFFE and struct.unpack("<H", data[body + 24:body + 26])[0] == 3)
    elif kind == b"data":
        samples = data[body:]  # still being written: to the end
        break
    pos = body + size + (size & 1)
width = bits // 8
count = len(samples) // width
values = struct.unpack("<%d%s" % (count, "f" if is_float else "h"), samples[:count * width])
scale = 1.0 if is_float else 32768.0
for span in sys.argv[2:]:
    start, end = (int(float(t) * rate) * channels for t in span.split(":"))
    part = values[start:end]
    print("%.4f" % (math.sqrt(sum(v * v for v in part) / len(part)) / scale if part else 0.0))
PY
}
# 3.3 s of 32-bit stereo at 44.1 kHz.
recorded() { [ "$(stat -c %s "$wav" 2>/dev/null || echo 0)" -gt 1170000 ]; }
check "the installed game opens its sound output" wait_for recorded
check "the installed game is still running" kill -0 "$game"
levels=$(rms 0:0.4 0.5:1.3 2.2:3.2 | tr '\n' ' ')
read -r quiet voice loop <<<"$levels"
echo "recording RMS: 0-0.4 s $quiet, 0.5-1.3 s $voice, 2.2-3.2 s $loop"
check "silence before the title voice" awk -v v="$quiet" 'BEGIN { exit !(v < 0.002) }'
check "the title voice" awk -v v="$voice" 'BEGIN { exit !(v > 0.01) }'
check "the opening loop" awk -v v="$loop" 'BEGIN { exit !(v > 0.003) }'
wine taskkill /f /im ZorvexC.exe >/dev/null 2>&1 || true
wait "$game" 2>/dev/null || true

# --- Silent uninstall keeps the profile.
wine reg add "$profile_key" /v InstallerTest /d kept /f >/dev/null 2>&1
mkdir -p "$datadir"
echo kept >"$datadir/kept.txt"
start=$(now)
check "the silent uninstaller succeeds" wine "$instdir/Uninstall.exe" /S
# It runs on from a copy of itself, so that it can delete its own file.
check "the uninstaller finishes" wait_for uninstalled "$instdir"
echo "silent uninstall: $(elapsed "$start") s"
check "the program folder is removed" gone "$instdir"
check "the Start menu entry is removed" gone "$link"
check "the profile is kept" equals "$(reg_value "$profile_key" InstallerTest)" kept
check "the data folder is kept" test -f "$datadir/kept.txt"

# --- Into a folder of the player's own; /REMOVEPROFILE removes the profile
# and leaves the player's files.
mine_win='C:\users\Public\Games\Mine'
mine=$(unix "$mine_win")
mkdir -p "$mine"
echo mine >"$mine/notes.txt"
check "the installer takes another folder" wine "$setup" /S "/D=$mine_win"
check "the Apps entry knows that folder" equals "$(reg_value "$uninstall_key" InstallLocation)" "$mine_win"
check "the uninstaller with /REMOVEPROFILE succeeds" wine "$mine/Uninstall.exe" /S /REMOVEPROFILE
check "that uninstaller finishes" wait_for uninstalled "$mine"
check "the player's own file is left" test -f "$mine/notes.txt"
check "only the player's file is left" equals "$(ls -A "$mine")" notes.txt
check "the profile is removed" no_key "$profile_key"
check "the data folder is removed" gone "$datadir"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
