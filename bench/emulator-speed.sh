#!/usr/bin/env bash
# How the emulator's CPU settings serve doors: for each setting, given as a sysop gives it
# (--conf), the time to the first screen of a door that computes first (COMPUTE.COM) and of one
# that does not (FDOOR.COM), and the emulator's CPU while a door waits for a key in the FOSSIL
# driver's receive, while it computes (a maintenance that never looks at the line), while it
# polls the driver's status, and while it polls the UART itself (ENDLESS.COM). The first row is
# the session's own configuration, without --conf. Asserts nothing; bench/emulator_speed.py
# plays the caller on a socket pair and takes the times.
#   bench/emulator-speed.sh [seconds [millions [setting...]]]
#       each CPU figure over `seconds` (5); the computing door's millions of loops (10); the
#       settings, each a [cpu] section's lines with a blank between them ("core=dynamic
#       cycles=max"), in place of the list below
# Needs cmake, ninja, g++ and nasm to build, dosbox (0.74) and python3 to run.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
millions=${2:-10}
shift $(($# < 2 ? $# : 2))
case $seconds$millions in *[!0-9]*) echo "usage: $0 [seconds [millions]]" >&2 && exit 2 ;; esac

for tool in cmake ninja g++ nasm dosbox python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is needed and is not installed" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$top" && cmake --preset default -B build/bench-speed -DTAVIK_BUILD_TESTS=OFF >/dev/null &&
  cmake --build build/bench-speed --target tavik tavik-door >/dev/null)
launcher=$top/build/bench-speed/src/tavik-door
doors=$work/doors
mkdir "$doors"
nasm -f bin "-DCOMPUTE_MILLIONS=$millions" -o "$doors/COMPUTE.COM" "$top/bench/compute_door.asm"
nasm -f bin -I "$top/tests/dos/" -o "$doors/FDOOR.COM" "$top/tests/dos/fossil_door.asm"
nasm -f bin -I "$top/src/door/dos/" -I "$top/examples/demo_door/" -o "$doors/ENDLESS.COM" \
  "$top/tests/dos/endless_door.asm"

unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER
mkdir "$work/home" "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp TAVIK=$top/build/bench-speed/src/tavik

# node DOOR: a node directory with the sample drop and tail files and DOOR as the door.
node() {
  local dir=$work/node-${1%.COM}
  mkdir "$dir"
  cp "$top"/examples/node/* "$dir"/
  printf '%s\r\n' 'TAVIKDIR=C:\DOORS\TAVIK' 'TAVIKNODE=1' 'TAVIKCOM=1' 'TAVIKBAUD=14400' \
    'TAVIKLOG=C:\TAVIK.LOG' 'TAVIKMODE=ANSI' '512' "C:\\$1" 'REM' >"$dir/TAVIK.SET"
  cp "$doors/$1" "$dir/"
  echo "$dir"
}
compute=$(node COMPUTE.COM)
driver=$(node FDOOR.COM)
uart=$(node ENDLESS.COM)

settings=(
  ''
  'core=auto cycles=auto'
  'core=normal cycles=max'
  'core=dynamic cycles=max'
  'core=normal cycles=fixed 30000'
  'core=normal cycles=fixed 100000'
  'core=dynamic cycles=fixed 30000'
  'core=dynamic cycles=fixed 100000'
  'core=normal cycles=max limit 100000'
  'core=dynamic cycles=max limit 200000'
)
[ $# -eq 0 ] || settings=("$@")
printf '%-38s %8s %8s %8s %8s %8s %8s\n' '' 'first' 'no work' 'receive' 'compute' 'status' 'UART'
printf '%-38s %8s %8s %8s %8s %8s %8s\n' 'setting ([cpu])' '(s)' '(s)' '(%)' '(%)' '(%)' '(%)'
own="(the session's own)"
for setting in "${settings[@]}"; do
  conf=-
  if [ -n "$setting" ]; then
    conf=$work/${setting//[ =]/_}.conf
    read -r core cycles <<<"$setting"
    printf '[cpu]\n%s\n%s\n' "$core" "$cycles" >"$conf"
  fi
  name=${setting:-$own}
  echo "bench: $name" >&2
  read -r first none receive computing status polling < <(
    python3 "$top/bench/emulator_speed.py" "$launcher" "$compute" "$driver" "$uart" "$conf" "$seconds")
  printf '%-38s %8s %8s %8s %8s %8s %8s\n' "$name" "$first" "$none" \
    "$receive" "$computing" "$status" "$polling"
done
cat <<EOF
($(nproc) cores)
first:   seconds from tavik-door's launch to COMPUTE.COM's first screen, after $millions million
         loops of three instructions; no work: to FDOOR.COM's greeting, a door that computes nothing
CPU:     the emulator's, as a percentage of a core over $seconds s each: COMPUTE.COM waiting for a key
         in the driver's receive (02h), then computing; FDOOR.COM polling the driver's status (03h);
         ENDLESS.COM polling the UART
EOF
