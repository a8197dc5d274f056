#!/usr/bin/env bash
# Builds the Debian package from the built tree, unpacks it into a scratch root (no installation on the machine)
# and runs the installed programs from there.
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$scratch/out/orlune_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no package orlune_${version}_amd64.deb"; }

# Contents.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/orlune ./usr/bin/orlune-mdb ./usr/share/orlune/Entry.MDB ./usr/share/orlune/RQ3Proto.MDB \
         ./usr/share/orlune/orlune.svg ./usr/share/applications/orlune.desktop \
         ./usr/share/icons/hicolor/scalable/apps/orlune.svg ./usr/lib/systemd/system/orlune@.service; do
    grep -qx -- "$f" <<<"$listing" || fail "package lacks $f"
done
grep -q '^\./usr/share/man/man1/orlune\.1' <<<"$listing" || fail "package lacks the orlune man page"
grep -q '^\./usr/share/man/man1/orlune-mdb\.1' <<<"$listing" || fail "package lacks the orlune-mdb man page"

# Dependencies: the runtime libraries from the binaries, drivers and fonts as recommendations.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in libqt6core6 libqt6widgets6 libodbc2 libcurl4 libicu72 adduser; do
    grep -q "\b$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done
for p in odbc-postgresql tdsodbc fonts-noto-cjk; do
    grep -q "\b$p\b" <<<"$recommends" || fail "Recommends lacks $p: $recommends"
done
# (Outputs are taken whole before grep -q looks at them: an early grep exit must not fail the pipe.)
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -q '^\./postinst$' <<<"$control" || fail "no postinst"

# The unit runs one program folder per instance.
root="$scratch/root"
dpkg -x "$deb" "$root"
unit="$root/usr/lib/systemd/system/orlune@.service"
grep -qx 'ExecStart=/usr/bin/orlune --home /var/lib/orlune/%i service' "$unit" || fail "unit ExecStart"
grep -qx 'Restart=on-failure' "$unit" || fail "unit Restart"
grep -qx 'KillSignal=SIGTERM' "$unit" || fail "unit KillSignal"
grep -q '^Exec=.*exec orlune --home' "$root/usr/share/applications/orlune.desktop" || fail "desktop entry Exec"

# The installed programs run from the scratch root.
libs=$(ldd "$root/usr/bin/orlune")
if grep -q 'not found' <<<"$libs"; then fail "orlune: $(grep 'not found' <<<"$libs")"; fi
[ "$("$root/usr/bin/orlune" --version)" = "orlune $version" ] || fail "orlune --version: $("$root/usr/bin/orlune" --version)"
[ "$("$root/usr/bin/orlune-mdb" --version)" = "orlune-mdb $version" ] || fail "orlune-mdb --version"
help=$("$root/usr/bin/orlune" --help) && grep -q 'resend YYYY/MM/DD' <<<"$help" || fail "orlune --help"
help=$("$root/usr/bin/orlune-mdb" --help) && grep -q 'create-template' <<<"$help" || fail "orlune-mdb --help"
set +e
"$root/usr/bin/orlune" --no-such-option >/dev/null 2>&1
[ $? -eq 2 ] || fail "orlune: a usage error must exit 2"
set -e

for kind in entry:Entry.MDB rq3proto:RQ3Proto.MDB; do
    "$root/usr/bin/orlune-mdb" create-template "${kind%%:*}" "$scratch/${kind#*:}" || fail "create-template ${kind%%:*}"
    made=$("$root/usr/bin/orlune-mdb" tables "$scratch/${kind#*:}")
    shipped=$("$root/usr/bin/orlune-mdb" tables "$root/usr/share/orlune/${kind#*:}")
    [ -n "$made" ] && [ "$made" = "$shipped" ] || fail "template ${kind#*:}: tables '$made' vs shipped '$shipped'"
done
echo "package $(basename "$deb") ok: $(wc -c <"$deb") bytes"
