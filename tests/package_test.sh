#!/usr/bin/env bash
# Makes the Debian package twice from the same tree, the second time in another folder under another
# umask and time zone, and checks that both give the same packages byte for byte; that lintian,
# pedantic, finds no error or warning in the .changes or in the source package; that the debug
# symbols are in the -dbgsym package and the compiler had Debian's flags and no other optimisation
# level; that the package ships the program and its desktop files where the freedesktop conventions
# put them, that they validate, that it carries the project's licence; and that debian/tests pass on
# its program.
# Usage: tests/package_test.sh SOURCE_FOLDER
set -euo pipefail
src="$1"
id=io.github.filelist.FileList
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb="$("$src/scripts/package" "$scratch/first")"
again="$(umask 0002 && TZ=Pacific/Kiritimati "$src/scripts/package" "$scratch/second")"
version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg-deb -f "$deb" Architecture)"
dbgsym="$scratch/first/filelist-dbgsym_${version}_$arch.deb"
[ -f "$dbgsym" ] || fail "no -dbgsym package beside ${deb##*/}: $(ls "$scratch/first")"

# The same source gives the same bytes: no time, path, umask or zone of the build inside.
for made in "$deb" "$dbgsym"; do
  other="$scratch/second/${made##*/}"
  cmp -s "$made" "$other" || fail "two builds give different ${made##*/}:"$'\n'"$(diff <(dpkg-deb -c "$made") <(dpkg-deb -c "$other"); diff <(dpkg-deb -I "$made") <(dpkg-deb -I "$other"))"
done
[ "$again" = "$scratch/second/${deb##*/}" ] || fail "the second build printed $again"

# Lintian's errors and warnings fail the package, and so does lintian failing to run; its notes
# (I:, pedantic P:) are shown. The source package is made from the same tree to check debian/ too.
tree="$(git -C "$src" stash create)"
git -C "$src" archive --prefix=filelist/ "${tree:-HEAD}" | tar -x -C "$scratch"
(cd "$scratch" && dpkg-source -b filelist >/dev/null)
for checked in "$scratch/first/filelist_${version}_$arch.changes" "$scratch/filelist_$version.dsc"; do
  report="$(lintian --pedantic --display-info --fail-on error,warning "$checked" 2>&1)" ||
    fail "lintian on ${checked##*/}:"$'\n'"$(grep -E '^[EW]: ' <<<"$report" || echo "$report")"
  grep -E '^[IP]: ' <<<"$report" || true
done

dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -x "$dbgsym" "$scratch/debug"
# debian/tests, as autopkgtest runs them from the source folder, on the package's program.
for check in "$src"/debian/tests/*; do
  [ "${check##*/}" = control ] && continue
  (cd "$src" && PATH="$scratch/root/usr/bin:$PATH" "$check") || fail "debian/tests/${check##*/} fails on the package's program"
done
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
[[ "$(readelf -S usr/bin/filelist)" == *" .comment "* ]] && fail "usr/bin/filelist keeps its .comment section"

# The debug symbols are found by the binary's build id, and were compiled with the flags that
# dpkg-buildflags gives debian/rules and no others: its optimisation level alone, and every code
# flag of it (the warnings and the path map are not recorded). The link is hardened in full.
build_id="$(readelf -n usr/bin/filelist | sed -n 's/^ *Build ID: //p')"
debug="$scratch/debug/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ -n "$build_id" ] || fail "usr/bin/filelist has no build id"
[ -f "$debug" ] || fail "the -dbgsym package has no symbols for build id $build_id"
flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
producers="$(readelf --debug-dump=info "$debug" | sed -n 's/.*DW_AT_producer.*: GNU /GNU /p' | sort -u)"
[ -n "$producers" ] || fail "$debug records no compiler"
while read -r producer; do
  # shellcheck disable=SC2086  # the words of the flags
  for flag in $flags; do
    case $flag in -ffile-prefix-map=* | -W*) continue ;; esac
    [[ " $producer " == *" $flag "* ]] || fail "compiled without $flag: $producer"
  done
  [ "$(grep -o -- ' -O[^ ]*' <<<"$producer" | tr -d ' ')" = "$(grep -o -- '-O[^ ]*' <<<"$flags")" ] ||
    fail "compiled with another optimisation than dpkg-buildflags' ($flags): $producer"
done <<<"$producers"
[[ "$(readelf -d usr/bin/filelist)" == *"(FLAGS)"*BIND_NOW* ]] || fail "usr/bin/filelist is linked without -z now"
[[ "$(readelf -l usr/bin/filelist)" == *GNU_RELRO* ]] || fail "usr/bin/filelist is linked without -z relro"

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
granted="$(sed -n '/^License: Expat$/,/^$/p' "$copyright" | sed '1d; /^$/d; s/^ //; s/^\.$//')"
licensed="$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")"
[ "$granted" = "$licensed" ] ||
  fail "$copyright's licence differs from LICENSE:"$'\n'"$(diff <(echo "$licensed") <(echo "$granted"))"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$src/LICENSE")" "$copyright" ||
  fail "$copyright does not name LICENSE's copyright holders"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "$metainfo does not name the MIT licence"

echo "package ${deb##*/}: the same from two builds; lintian, symbols, flags, debian/tests, contents, icons, entry, metainfo, versions and licence as expected"
