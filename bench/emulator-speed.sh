#!/usr/bin/env bash
# How the emulator's CPU settings serve doors: for each setting, given as a sysop gives it
# (--conf), the time to the first screen of a door that computes first (COMPUTE.COM) and of one
# that does not (FDOOR.COM), the emulator's CPU while a door waits for a key in the FOSSIL
# driver's receive, while it computes (a maintenance that never looks at the line, as costly
# as a door kit's own loop waiting for a key), while it polls the driver's status, and while
# it polls the UART itself (ENDLESS.COM), and a keystroke's echo through a FOSSIL door
# (FDOOR.COM) and a UART one (ECHO.COM). The first row is the session's own configuration,
# without --conf. The settings run by turns, `rounds` times over; each figure is the median of
# the rounds, with the least and the most below it. Asserts nothing; bench/emulator_speed.py
# plays the caller and takes the times.
#   bench/emulator-speed.sh [seconds [millions [rounds [setting...]]]]
#       each CPU figure over `seconds` (5); the computing door's millions of loops (10); the
#       rounds (3); the settings, each a [cpu] section's lines with a blank between them
#       ("core=dynamic cycles=max"), in place of the list below
# Needs cmake, ninja, g++ and nasm to build, dosbox (0.74) and python3 to run.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
millions=${2:-10}
rounds=${3:-3}
shift $(($# < 3 ? $# : 3))
case $seconds:$millions:$rounds in
  *[!0-9:]* | 0:* | *:0:* | *:0 | :* | *::* | *:)
    echo "usage: $0 [seconds [millions [rounds [setting...]]]]" >&2 && exit 2
    ;;
esac
# Keys a session for each echo.
keys=100

. "$top/bench/bench_setup.sh"
bench_setup bench-speed
doors=$work/doors
mkdir "$doors"
nasm -f bin "-DCOMPUTE_MILLIONS=$millions" -o "$doors/COMPUTE.COM" "$top/bench/compute_door.asm"
nasm -f bin -I "$top/tests/dos/" -o "$doors/FDOOR.COM" "$top/tests/dos/fossil_door.asm"
nasm -f bin -I "$top/src/door/dos/" -I "$top/examples/demo_door/" -o "$doors/ENDLESS.COM" \
  "$top/tests/dos/endless_door.asm"
nasm -f bin -I "$top/src/door/dos/" -I "$top/examples/demo_door/" -o "$doors/ECHO.COM" "$top/tests/dos/echo_door.asm"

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
echoing=$(node ECHO.COM)

settings=(
  ''
  'core=dynamic cycles=max limit 100000'
  'core=dynamic cycles=max limit 30000'
  'core=dynamic cycles=fixed 30000'
  'core=dynamic cycles=fixed 100000'
  'core=normal cycles=fixed 50000'
  'core=normal cycles=max limit 100000'
  'core=auto cycles=auto'
)
[ $# -eq 0 ] || settings=("$@")
own="(the session's own)"
for ((round = 1; round <= rounds; round++)); do
  for at in "${!settings[@]}"; do
    setting=${settings[at]}
    conf=-
    if [ -n "$setting" ]; then
      conf=$work/setting-$at.conf
      read -r core cycles <<<"$setting"
      printf '[cpu]\n%s\n%s\n' "$core" "$cycles" >"$conf"
    fi
    echo "bench: round $round of $rounds: ${setting:-$own}" >&2
    python3 "$top/bench/emulator_speed.py" "$launcher" "$compute" "$driver" "$uart" "$echoing" \
      "$conf" "$seconds" "$keys" >>"$work/figures-$at"
  done
done

columns='%-38s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s\n'
figures='%-38s %6.2f %6.2f %6.1f %6.1f %6.1f %6.1f %6.2f %6.2f %6.2f %6.2f\n'
printf "$columns" '' first '' '' '' '' '' FOSSIL echo UART echo
printf "$columns" 'setting ([cpu])' screen greet wait busy status UART median 95th median 95th
printf "$columns" '' '(s)' '(s)' '(%)' '(%)' '(%)' '(%)' '(ms)' '(ms)' '(ms)' '(ms)'
for at in "${!settings[@]}"; do
  setting=${settings[at]}
  # Each column's median over the rounds, then its least and its most.
  awk -v name="${setting:-$own}" -v columns="$figures" '
    { for (c = 1; c <= NF; c++) figure[c, NR] = $c }
    function line(label, of) {
      printf columns, label, of[1], of[2], of[3], of[4], of[5], of[6], of[7], of[8], of[9], of[10]
    }
    END {
      for (c = 1; c <= NF; c++) {
        n = 0
        for (i = 1; i <= NR; i++) sorted[++n] = figure[c, i] + 0
        for (i = 2; i <= n; i++)
          for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
            t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
          }
        median[c] = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
        least[c] = sorted[1]
        most[c] = sorted[n]
      }
      line(name, median)
      if (NR > 1) {
        line("  least", least)
        line("  most", most)
      }
    }' "$work/figures-$at"
done
cat <<EOF
($(nproc) cores; the median of $rounds rounds, the settings by turns in each, then the least and the most)
first:   seconds from tavik-door's launch to COMPUTE.COM's first screen, after $millions million
         loops of three instructions; greet: to FDOOR.COM's greeting, a door that computes nothing
CPU:     the emulator's, as a percentage of a core over $seconds s each: COMPUTE.COM waiting for a key
         in the driver's receive (02h), then busy computing (what a door kit's own loop waiting
         for a key costs); FDOOR.COM polling the driver's status (03h); ENDLESS.COM polling the UART
echo:    $keys keys a session, each once the last came back: FDOOR.COM through the FOSSIL driver,
         ECHO.COM on the UART; the median and the 95th percentile of a round's session
EOF
