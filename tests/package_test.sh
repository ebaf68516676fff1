#!/usr/bin/env bash
# Makes the Debian package into a scratch folder, unpacks it, and checks that it ships the program
# and its desktop files where the freedesktop conventions put them, that they validate, that the
# package carries the project's licence, and that lintian finds no error or warning in it.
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
./usr/share/doc/filelist/copyright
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

# The copyright file grants what LICENSE grants, word for word.
copyright=usr/share/doc/filelist/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$copyright is not in Debian's machine-readable format"
granted="$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')"
licensed="$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")"
[ "$granted" = "$licensed" ] ||
  fail "$copyright's licence differs from LICENSE:"$'\n'"$(diff <(echo "$licensed") <(echo "$granted"))"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$src/LICENSE")" "$copyright" ||
  fail "$copyright does not name LICENSE's copyright holders"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "$metainfo does not name the MIT licence"

# Lintian's errors and warnings fail the package, and so does lintian failing to run; its notes
# (I:, P:) are advice. A tag that cannot be mended gets an override, shipped with its reason.
report="$(lintian --fail-on error,warning "$deb" 2>&1)" ||
  fail "lintian:"$'\n'"$(grep -E '^[EW]: ' <<<"$report" || echo "$report")"
echo "package ${deb##*/}: contents, icons, entry, metainfo, versions, licence and lintian as expected"
