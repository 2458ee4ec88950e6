#!/usr/bin/env bash
# The Debian package zorvex-scored as CPack makes it from this build: its
# files and control data, no errors from lintian, and an install into a
# throwaway root (maintainer scripts run outside a chroot with DPKG_ROOT set,
# so they touch only that root), a reinstall that keeps the operator's
# settings and a removal that keeps the scores.
# Usage: ScoredPackageTest.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackScoredConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
deb=$(ls "$work"/out/zorvex-scored_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/sbin/zorvex-scored ./usr/lib/systemd/system/zorvex-scored.service \
            ./usr/share/doc/zorvex-scored/zorvex-scored.default ./etc/default/zorvex-scored \
            ./usr/share/doc/zorvex-scored/copyright ./usr/share/doc/zorvex-scored/changelog.gz \
            ./usr/share/man/man8/zorvex-scored.8.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path missing"
done
grep -q "ZorvexC\|HopperHttp\|Refitter" <<<"$contents" && fail "the game is not part of the server's package"
dpkg-deb --field "$deb" Package | grep -qx zorvex-scored || fail "package name"
dpkg-deb --field "$deb" Depends | grep -q adduser || fail "adduser dependency"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar t)
for script in postinst prerm postrm conffiles; do
  grep -qx "./$script" <<<"$control" || fail "$script missing"
done
# The settings are the operator's: a conffile, kept over upgrades.
dpkg-deb --ctrl-tarfile "$deb" | tar xO ./conffiles | grep -qx /etc/default/zorvex-scored || fail "settings not a conffile"
lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail lintian; }
grep -q "no-manual-page\|maintainer-script-calls-systemctl" "$work/lintian.log" && { cat "$work/lintian.log"; fail lintian; }
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar xO ./usr/lib/systemd/system/zorvex-scored.service)
grep -qx 'ExecStart=/usr/sbin/zorvex-scored $ZORVEX_SCORED_OPTIONS' <<<"$unit" || fail "unit: $unit"
grep -qx 'User=zorvex-scored' <<<"$unit" || fail "unit runs as its own user"
grep -qx 'StateDirectory=zorvex-scored' <<<"$unit" || fail "unit's data folder"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "install"; }
"$root/usr/sbin/zorvex-scored" --help | grep -q "^Usage: zorvex-scored" || fail "installed program"
[ -d "$root/var/lib/zorvex-scored" ] || fail "data folder"
grep -q '^ZORVEX_SCORED_OPTIONS=' "$root/etc/default/zorvex-scored" || fail "settings"
echo 'ZORVEX_SCORED_OPTIONS="--listen 127.0.0.1:9090"' >>"$root/etc/default/zorvex-scored"
dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless --force-confold --install "$deb" \
  >"$work/dpkg.log" 2>&1 </dev/null || { cat "$work/dpkg.log"; fail "reinstall"; }
grep -q '9090' "$root/etc/default/zorvex-scored" || fail "the operator's settings lost on reinstall"
echo scores >"$root/var/lib/zorvex-scored/scores.sqlite"
dpkg --root="$root" --log=/dev/null --force-script-chrootless --remove zorvex-scored >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "remove"; }
[ ! -e "$root/usr/sbin/zorvex-scored" ] || fail "program left after removal"
[ -f "$root/var/lib/zorvex-scored/scores.sqlite" ] || fail "scores lost on removal"
dpkg --root="$root" --log=/dev/null --force-script-chrootless --purge zorvex-scored >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "purge"; }
[ ! -e "$root/etc/default/zorvex-scored" ] || fail "settings left after purge"
echo ok
