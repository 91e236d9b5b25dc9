#!/usr/bin/env bash
# The install puts the program in bin/ and its manual page in share/man/man1/, and the Debian
# package holds the same files.
#   install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/tavik" ] || fail "no bin/tavik"
[ -f "$work/prefix/share/man/man1/tavik.1" ] || fail "no share/man/man1/tavik.1"
if command -v man >/dev/null; then
  man -l "$work/prefix/share/man/man1/tavik.1" 2>/dev/null | grep -q "14.5 FORMAT" ||
    fail "the manual page does not render"
fi
echo "ok: cmake --install"

command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb for the package"; exit 77; }
(cd "$work" && cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/tavik$' <<<"$contents" || fail "the package has no /usr/bin/tavik"
grep -q ' ./usr/share/man/man1/tavik.1' <<<"$contents" || fail "the package has no manual page"
echo "ok: the Debian package $(basename "$deb")"
