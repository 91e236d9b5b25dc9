#!/usr/bin/env bash
# The Debian package passes lintian with every tag shown (-I --pedantic). Any finding fails,
# save one that the package's overrides file (/usr/share/lintian/overrides/tavik) accepts, and
# each override there must give its reason in a comment line right above it.
#   lintian.sh BUILD_DIR
set -euo pipefail
build=$1
# cpack needs dpkg-shlibdeps and file to find the package's dependencies.
for tool in lintian dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
# A sanitizer build links its runtimes and leaves out the hardening; it is not what ships.
if grep -q '^TAVIK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "SKIP: a sanitizer build is not packaged"; exit 77
fi
# The package is built RelWithDebInfo, as a build that names no type is. Another type's
# optimiser leaves fragments of the program's messages in its code (Release's "witht", "wTH"),
# which lintian's pedantic spell check reads as misspelt words of a package that never ships.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
if [ "$build_type" != RelWithDebInfo ]; then
  echo "SKIP: the package is built RelWithDebInfo, and this build is ${build_type:-of no type}"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

# libstdc++ and libgcc are linked in: the package needs the C library alone.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "the package depends on: $depends"

dpkg-deb -x "$deb" "$work/root"
overrides=$work/root/usr/share/lintian/overrides/tavik
if [ -f "$overrides" ]; then
  awk '/^[[:space:]]*$/ { reason = 0; next }
       /^#/ { reason = 1; next }
       !reason { print "override without a reason: " $0; bad = 1 }
       { reason = 0 }
       END { exit bad }' "$overrides" || fail "lintian overrides need a reason each"
fi

# lintian prints its findings on standard output; as root it also warns on standard error.
status=0
findings=$(lintian -I --pedantic --fail-on none "$deb" 2>"$work/lintian.err") || status=$?
[ "$status" -eq 0 ] || { cat "$work/lintian.err"; fail "lintian could not check the package ($status)"; }
[ -z "$findings" ] || { echo "$findings"; fail "lintian findings on $(basename "$deb")"; }
echo "ok: lintian -I --pedantic finds nothing in $(basename "$deb")"
