#!/usr/bin/env bash
# cmake --install puts quorbel beside quorbel-convert, with a desktop entry the desktop accepts and
# a scalable icon in the hicolor theme; quorbel-convert stripped, with its manual page. Arguments: build folder, source folder.
set -euo pipefail
build=$1
src=$2
for tool in desktop-file-validate:desktop-file-utils rsvg-convert:librsvg2-bin; do
  command -v "${tool%%:*}" >/dev/null || { echo "needs ${tool%%:*} from the Debian package ${tool##*:}" >&2; exit 1; }
done
mkdir -p "${QUORBEL_TEST_TMP:-/tmp}"
prefix=$(mktemp -d "${QUORBEL_TEST_TMP:-/tmp}/install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "check_install: $*" >&2; exit 1; }
[ -x "$prefix/bin/quorbel" ] || fail "bin/quorbel missing"
[ -x "$prefix/bin/quorbel-convert" ] || fail "bin/quorbel-convert missing"
entry=$prefix/share/applications/quorbel.desktop
[ -f "$entry" ] || fail "quorbel.desktop missing"
desktop-file-validate "$entry" || fail "quorbel.desktop does not validate"
grep -qx 'Exec=quorbel' "$entry" || fail "the entry does not start quorbel"
icon=$prefix/share/icons/hicolor/scalable/apps/quorbel.svg
[ -f "$icon" ] || fail "hicolor icon missing"
rsvg-convert -w 48 -h 48 "$icon" -o "$prefix/icon.png" || fail "the icon does not render"
[ -f "$prefix/share/quorbel/data/html.sch" ] || fail "data folder missing"
cmp -s "$src/src/app/install/quorbel.desktop" "$entry" || fail "installed entry differs from the source"
# The converter is installed stripped, with its manual page, and runs from the installed data.
if readelf -S "$prefix/bin/quorbel-convert" | grep -q '\.symtab'; then fail "quorbel-convert is not stripped"; fi
zcat "$prefix/share/man/man1/quorbel-convert.1.gz" | grep -q '^\.SH SEE ALSO' || fail "manual page missing"
printf 'x\n' | env -u QUORBEL_DATA HOME="$prefix/home" XDG_DATA_HOME= "$prefix/bin/quorbel-convert" -q --to rtf - |
  grep '^{\\rtf1' >/dev/null || fail "the installed quorbel-convert does not convert standard input"
echo "check_install: ok"
