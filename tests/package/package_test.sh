#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed program; checks the desktop entry, the manual page and lintian.
set -eu
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$HALVIX_BIN/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/halvix64_*_amd64.deb)
echo "package: $(basename "$deb")"
root="$out/root"
dpkg -x "$deb" "$root"
version=$(env -u DISPLAY "$root/usr/bin/Halvix64" --version)
[ "$version" = "Halvix64 1.0.0" ] || { echo "FAIL: installed --version printed '$version'"; exit 1; }
for f in usr/bin/halvix-replay usr/share/applications/Halvix64.desktop \
         usr/share/icons/hicolor/scalable/apps/halvix64.svg usr/share/man/man1/Halvix64.1.gz usr/share/man/man1/halvix-replay.1.gz \
         usr/share/doc/halvix64/copyright usr/share/doc/halvix64/changelog.gz; do
    [ -e "$root/$f" ] || { echo "FAIL: $f is not in the package"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/Halvix64.desktop"
warnings=$(for m in Halvix64 halvix-replay; do MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$m.1.gz" 2>&1 >/dev/null; done || true)
[ -z "$warnings" ] || { echo "FAIL: the manual page renders with warnings:"; echo "$warnings"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "FAIL: Depends lacks the Qt libraries"; exit 1; }
errors=$(lintian --no-cfg "$deb" 2>&1 | grep '^E:' || true)
[ -z "$errors" ] || { echo "FAIL: lintian reports errors:"; echo "$errors"; exit 1; }
echo "PASS"
