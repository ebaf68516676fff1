#!/usr/bin/env bash
# Makes the Debian package into a scratch folder, unpacks it, and checks that it ships the program
# and its desktop files where the freedesktop conventions put them, and that they validate.
# Usage: tests/package_test.sh SOURCE_FOLDER
set -euo pipefail
src="$1"
id=io.github.filelist.FileList
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb="$("$src/scripts/package" "$scratch")"
dpkg-deb -x "$deb" "$scratch/root"
cd "$scratch/root"

# Exactly these files: a missing one breaks the menu or the software centre, an extra one is
# something (a benchmark, a test) that leaked into the install rules.
expected="./usr/bin/filelist
./usr/share/applications/$id.desktop
./usr/share/doc/filelist/changelog.gz
./usr/share/icons/hicolor/128x128/apps/$id.png
./usr/share/icons/hicolor/16x16/apps/$id.png
./usr/share/icons/hicolor/256x256/apps/$id.png
./usr/share/icons/hicolor/32x32/apps/$id.png
./usr/share/icons/hicolor/48x48/apps/$id.png
./usr/share/icons/hicolor/64x64/apps/$id.png
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/filelist.1.gz
./usr/share/metainfo/$id.metainfo.xml"
actual="$(find . -type f | LC_ALL=C sort)"
[ "$actual" = "$expected" ] || fail "files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

[ -x usr/bin/filelist ] || fail "usr/bin/filelist is not executable"
file usr/bin/filelist | grep -q 'ELF.*, stripped' || fail "usr/bin/filelist is not a stripped ELF binary"

# Each PNG has the size its folder claims, or a menu scales the wrong picture.
for png in usr/share/icons/hicolor/*x*/apps/$id.png; do
  size="${png#usr/share/icons/hicolor/}"; size="${size%%/*}"
  file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not ${size}: $(file -b "$png")"
done

entry="usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx "Icon=$id" "$entry" || fail "$entry does not name the icon $id"
grep -qx "Exec=filelist" "$entry" || fail "$entry does not start usr/bin/filelist"

metainfo="usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo does not launch $id.desktop"

# The package's version, the newest release in the metainfo and the changelog's top entry agree,
# so a version bump cannot leave the store or the changelog behind.
version="$(dpkg-deb -f "$deb" Version)"
newest="$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)"
[ "$newest" = "$version" ] || fail "metainfo's newest release is $newest, the package is $version"
top="$(zcat usr/share/doc/filelist/changelog.gz | head -1)"
[[ "$top" == "filelist ($version) "* ]] || fail "changelog starts with \"$top\", the package is $version"

# Dependencies read from the binary, plus the platform plugin without which no window opens.
depends="$(dpkg-deb -f "$deb" Depends)"
for p in libqt6widgets6 libc6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p: $depends"
done
echo "package ${deb##*/}: contents, icons, entry, metainfo and versions as expected"
