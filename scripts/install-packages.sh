#!/usr/bin/env bash
# Installs the Debian 12 packages that a fresh machine lacks, for what is asked: the one list of
# them, for the README's two commands and for CI.
#   install-packages.sh build   # build tavik and tavik-door and run a door: the compiler, CMake,
#                               # Ninja, nasm for the DOS steps, DOSBox to run the door, telnet
#                               # to be the caller
#   install-packages.sh test    # build, and every test: tmux, setpriv, the package tools, man,
#                               # and the callers' other ways in: socat's bridge, PuTTY's plink,
#                               # systemd's socket activation and OpenSSH's server and client
#   install-packages.sh fuzz    # the fuzz targets: clang and its libFuzzer runtime
# Asks for nothing; runs apt-get as root, or through sudo.
set -euo pipefail

# Each package with a file (a pattern, for the runtime) that tells whether it is there.
build=(g++:/usr/bin/g++ cmake:/usr/bin/cmake ninja-build:/usr/bin/ninja nasm:/usr/bin/nasm
  dosbox:/usr/bin/dosbox inetutils-telnet:/usr/bin/telnet libgtest-dev:/usr/include/gtest/gtest.h)
test=(tmux:/usr/bin/tmux util-linux:/usr/bin/setpriv lintian:/usr/bin/lintian
  dpkg-dev:/usr/bin/dpkg-shlibdeps file:/usr/bin/file man-db:/usr/bin/man
  python3:/usr/bin/python3 socat:/usr/bin/socat putty-tools:/usr/bin/plink
  systemd:/usr/bin/systemd-socket-activate openssh-server:/usr/sbin/sshd
  openssh-client:/usr/bin/ssh)
fuzz=(clang:/usr/bin/clang++ 'libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a')

case ${1-} in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  fuzz) wanted=("${fuzz[@]}") ;;
  *) echo "usage: $0 build|test|fuzz" >&2; exit 2 ;;
esac

missing=()
for entry in "${wanted[@]}"; do
  compgen -G "${entry#*:}" >/dev/null || missing+=("${entry%%:*}")
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "$0: run as root, or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-upgrade "${missing[@]}" >/dev/null
