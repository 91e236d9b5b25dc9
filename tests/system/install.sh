#!/usr/bin/env bash
# `cmake --install --strip` puts the stripped programs tavik and tavik-door in bin/, their
# manual pages gzipped in share/man/man1/, and the changelog, copyright and sample node in
# share/doc/tavik/; cpack, called from any directory, writes the Debian package under the build
# directory and nothing where it is called, and the package holds the same files under /usr and
# recommends dosbox.
#   install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
source=$(sed -n 's/^tavik_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
[ -d "$source" ] || fail "no source directory in $build/CMakeCache.txt"

# A stripped program keeps no symbol table, no debug sections and no compiler notes.
unstripped() {
  readelf -S -W "$1" | { grep -oE '\.(symtab|debug_[a-z_]+|comment)\b' || true; } | sort -u | xargs
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
program=$prefix/bin/tavik
[ -x "$program" ] || fail "no bin/tavik"
left=$(unstripped "$program")
[ -z "$left" ] || fail "bin/tavik is not stripped: it has $left"
# The installed program runs, names the project's version and touches no file.
mkdir "$work/node"
out=$(cd "$work/node" && "$program" --version) || fail "bin/tavik --version exits $?"
[ "$out" = "tavik $version" ] || fail "bin/tavik --version prints '$out', not 'tavik $version'"
[ -z "$(ls -A "$work/node")" ] || fail "bin/tavik --version left files: $(ls -A "$work/node")"

# tavik-door is stripped too, and finds the installed program on PATH: a session on a copy of
# the installed sample node goes as far as the emulator, a stand-in that notes the batch it
# was given (from its drive C:, the link `node` in its directory) and runs it to its end.
launcher=$prefix/bin/tavik-door
[ -x "$launcher" ] || fail "no executable bin/tavik-door"
left=$(unstripped "$launcher")
[ -z "$left" ] || fail "bin/tavik-door is not stripped: it has $left"
out=$("$launcher" --version) || fail "bin/tavik-door --version exits $?"
[ "$out" = "tavik-door $version" ] || fail "bin/tavik-door --version prints '$out'"
out=$("$launcher" --help) || fail "bin/tavik-door --help exits $?"
[[ $out == "Usage: tavik-door "* ]] || fail "bin/tavik-door --help prints: $out"
for file in PCBOARD.SYS TAVIK.DAT TAVIK.SET; do
  cmp -s "$prefix/share/doc/tavik/examples/node/$file" "$source/examples/node/$file" ||
    fail "share/doc/tavik/examples/node/$file is not the sample node's"
done
mkdir "$work/bin"
printf '#!/bin/sh
cp node/TAVIK.BAT "%s"
printf E >dos/ENDED
' "$work/batch_seen" >"$work/bin/dosbox"
chmod +x "$work/bin/dosbox"
cp -r "$prefix/share/doc/tavik/examples/node" "$work/sample"
status=0
(unset TAVIK; PATH=$prefix/bin:$work/bin:$PATH "$launcher" "$work/sample") >"$work/launch.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ] || [ ! -f "$work/batch_seen" ]; then
  cat "$work/launch.log"; fail "bin/tavik-door on the sample node: status $status, emulator not started"
fi
grep -q '/USERSYS;JOHN;SMITH;' "$work/batch_seen" || fail "the emulator was given no caller's batch"
[ ! -s "$work/sample/TAVIK.BAT" ] || fail "bin/tavik-door left the password in TAVIK.BAT"

# Each manual page: gzip -9n (no file name and no time stamp, so that a rebuild gives the same
# bytes), the project's version in its .TH line, and it renders at 80 columns without warnings.
for file in "$prefix"/share/doc/tavik/{changelog.gz,copyright}; do
  [ -f "$file" ] || fail "no ${file#"$prefix"/}"
done
cmp -s "$prefix/share/doc/tavik/changelog.gz" <(gzip -dc "$prefix/share/doc/tavik/changelog.gz" | gzip -9nc) ||
  fail "share/doc/tavik/changelog.gz is not gzip -9n output"
#              page        title       a heading it renders
for row in "tavik       TAVIK       14.5 FORMAT" \
           "tavik-door  TAVIK-DOOR  EXIT STATUS"; do
  read -r name title heading <<<"$row"
  page=$prefix/share/man/man1/$name.1.gz
  [ -f "$page" ] || fail "no share/man/man1/$name.1.gz"
  cmp -s "$page" <(gzip -dc "$page" | gzip -9nc) || fail "$name.1.gz is not gzip -9n output"
  gzip -dc "$page" | grep -q "^\.TH $title 1 \"[^\"]*\" \"tavik $version\"" ||
    fail "the manual page $name.1's .TH line does not name tavik $version"
  if command -v man >/dev/null; then
    man -l "$page" 2>/dev/null | grep -q "$heading" || fail "the manual page $name.1 does not render"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $name.1 at 80 columns: $warnings"
  fi
done
echo "ok: cmake --install --strip"

for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool for the package"; exit 77; }
done
mkdir "$work/caller"
(cd "$work/caller" && cpack --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
[ -z "$(ls -A "$work/caller")" ] || fail "cpack wrote where it was called: $(ls -A "$work/caller")"
deb=$build/package/tavik_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./|/usr/|' | sort)
packaged=$(dpkg-deb -c "$deb" | awk '/^-/ { sub(/^\./, "", $6); print $6 }' | sort)
[ "$installed" = "$packaged" ] ||
  fail "the package holds other files than the install: $(diff <(echo "$installed") <(echo "$packaged") | grep '^[<>]' | xargs)"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = dosbox ] || fail "the package recommends '$recommends', not dosbox"
dpkg-deb -x "$deb" "$work/root"
left=$(unstripped "$work/root/usr/bin/tavik")
[ -z "$left" ] || fail "the package's /usr/bin/tavik is not stripped: it has $left"
echo "ok: the Debian package $deb"
