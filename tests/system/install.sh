#!/usr/bin/env bash
# `cmake --install --strip` puts the stripped program in bin/, its manual page gzipped in
# share/man/man1/, and the changelog and copyright in share/doc/tavik/; cpack, called from any
# directory, writes the Debian package under the build directory and nothing where it is
# called, and the package holds the same files under /usr.
#   install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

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

page=$prefix/share/man/man1/tavik.1.gz
for file in "$page" "$prefix"/share/doc/tavik/{changelog.gz,copyright}; do
  [ -f "$file" ] || fail "no ${file#"$prefix"/}"
done
# gzip -9n: no file name and no time stamp, so that a rebuild gives the same bytes.
for file in "$page" "$prefix/share/doc/tavik/changelog.gz"; do
  cmp -s "$file" <(gzip -dc "$file" | gzip -9nc) || fail "${file#"$prefix"/} is not gzip -9n output"
done
gzip -dc "$page" | grep -q "^\.TH TAVIK 1 \"[^\"]*\" \"tavik $version\"" ||
  fail "the manual page's .TH line does not name tavik $version"
if command -v man >/dev/null; then
  man -l "$page" 2>/dev/null | grep -q "14.5 FORMAT" || fail "the manual page does not render"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page at 80 columns: $warnings"
fi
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
dpkg-deb -x "$deb" "$work/root"
left=$(unstripped "$work/root/usr/bin/tavik")
[ -z "$left" ] || fail "the package's /usr/bin/tavik is not stripped: it has $left"
echo "ok: the Debian package $deb"
