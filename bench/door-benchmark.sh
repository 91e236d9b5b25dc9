#!/usr/bin/env bash
# What a door session through tavik-door costs beside the emulator alone: the time to the
# door's first byte against DOSBox's own start and exit, the flood door's throughput and the
# relay's CPU (and its CPU when it translates the flood to UTF-8), a waiting session's CPU against DOSBox idle at its prompt, and the time from a
# hang-up to the end; and for a door on the FOSSIL driver, a keystroke's echo, the time from a
# hang-up to the end, the idle CPU of a door waiting in the driver, and what a status call
# and a peek cost in emulated time; a keystroke's echo through that door and through one on the
# UART, with and without --telnet, against the minimal relay with the null modem's default send
# delay; and 1, 10 and 20 sessions at once; and for a door kit's door on the driver (KDOOR.COM,
# status before each byte it sends), a keystroke's echo and a paste against the UART's own door
# (ECHO.COM), and its idle CPU at its key prompt against DOSBox alone at its prompt.
# Everything is measured in one run, side by side, on scratch node
# directories; bench/door_bench.py plays the BBS's end of the --com1 link and takes the times.
# Asserts nothing: the table's last column says whether each figure is within its target, and
# the status tells only whether the sessions ran as their doors make them.
#   bench/door-benchmark.sh [runs]   `runs` sessions for each of the start and hang-up figures
#                                    (7), and for the throughput figure half as many, at least 1
# Needs cmake, ninja, g++ and nasm to build, dosbox (0.74) and python3 to run.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
case $runs in '' | 0 | *[!0-9]*) echo "usage: $0 [runs]" >&2 && exit 2 ;; esac
# The flood door's kibibytes: 64 take some 5.7 s at 115200 baud.
flood_kib=64
idle_seconds=10
hangup_grace=1
# A FOSSIL door ends by itself on a hang-up: the default grace, which it never needs.
fossil_grace=5
# The door kit's door beside the UART's: keys echoed one by one, and a paste's bytes.
kit_keys=100
paste_bytes=2000
# The echo side by side: keys a session, sessions of each kind, by turns.
echoes_keys=100
echoes_sessions=5
# Sessions at once: how many, the keys each caller types, the seconds they all wait first.
crowds=(1 10 20)
crowd_keys=100
crowd_seconds=5
# The session's hold of the emulator's link while the door streams (SessionRules'
# emulator_hold), in milliseconds: no byte is to wait longer than this and 2 ms more.
hold_ms=32

# tavik and tavik-door as the package builds them, in a directory of the benchmark's own.
. "$top/bench/bench_setup.sh"
bench_setup bench-door
# The minimal relay, optimised as the package's build is.
g++ -std=c++20 -O2 -o "$work/minimal_relay" "$top/bench/minimal_relay.cc"
doors=$work/doors
mkdir "$doors"
assemble() { # source COM
  nasm -f bin -I "$top/src/door/dos/" -I "$top/tests/dos/" -I "$top/examples/demo_door/" "-DFLOOD_KIB=$flood_kib" \
    -o "$doors/$2" "$1"
}
assemble "$top/tests/dos/last_line_door.asm" LAST.COM
assemble "$top/tests/dos/endless_door.asm" ENDLESS.COM
assemble "$top/bench/flood_door.asm" FLOOD.COM
assemble "$top/tests/dos/fossil_door.asm" FDOOR.COM
assemble "$top/tests/dos/echo_door.asm" ECHO.COM
assemble "$top/bench/call_cost.asm" CALLCOST.COM
assemble "$top/tests/dos/kit_door.asm" KDOOR.COM

# As a node runs tavik-door: no display, HOME and TMPDIR of its own, tavik named by TAVIK=.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER
mkdir "$work/home" "$work/tmp" "$work/emulator"
export HOME=$work/home TMPDIR=$work/tmp TAVIK=$top/build/bench-door/src/tavik

# node NAME DOOR: prints the path of a node directory with the sample drop and tail files and
# DOOR (settings line 8) as the door; the batch runs it twice, the second time with /READSYS.
node() {
  local dir=$work/node-$1
  mkdir "$dir"
  cp "$top"/examples/node/* "$dir"/
  printf '%s\r\n' 'TAVIKDIR=C:\DOORS\TAVIK' 'TAVIKNODE=1' 'TAVIKCOM=1' 'TAVIKBAUD=14400' \
    'TAVIKLOG=C:\TAVIK.LOG' 'TAVIKMODE=ANSI' '512' "C:\\$2" 'REM' >"$dir/TAVIK.SET"
  cp "$doors/$2" "$dir/"
  echo "$dir"
}
measure() { python3 "$top/bench/door_bench.py" "$@"; }

last=$(node start LAST.COM)
flood=$(node throughput FLOOD.COM)
endless=$(node idle ENDLESS.COM)
fossil=$(node fossil FDOOR.COM)
cost=$(node cost CALLCOST.COM)
uart_echo=$(node uart-echo ECHO.COM)
kit=$(node kit KDOOR.COM)
crowd_nodes=()
for ((at = 1; at <= ${crowds[-1]}; at++)); do crowd_nodes+=("$(node "crowd-$at" FDOOR.COM)"); done
# DOSBox alone runs on the very configuration that tavik-door writes for its emulator, and the
# minimal relay runs its emulator as tavik-door does: both as a session of tavik-door shows.
measure capture "$launcher" "$endless" "$work/emulator"
conf=$work/emulator/dosbox.conf

echo "bench: start, $runs sessions and $runs emulator runs by turns" >&2
read -r s_door s_door_low s_door_high s_alone s_alone_low s_alone_high < <(
  measure start "$launcher" "$last" "$conf" "$runs")
flood_runs=$(((runs + 1) / 2))
echo "bench: throughput, $flood_runs sessions of $flood_kib KiB" >&2
{
  read -r t_rate t_cpu t_cpu_ticks t_wakes t_wake_us t_whole t_session t_gap t_cpu_low \
    t_cpu_high t_session_low t_session_high
  read -r m_rate m_cpu _ m_wakes m_wake_us _ m_session m_gap m_cpu_low m_cpu_high \
    m_session_low m_session_high
  read -r n_rate n_cpu _ n_wakes n_wake_us _ n_session n_gap n_cpu_low n_cpu_high \
    n_session_low n_session_high
} < <(measure throughput "$launcher" "$work/minimal_relay" "$flood" "$work/emulator" \
  $((flood_kib * 1024)) "$flood_runs")
echo "bench: translation, $flood_runs sessions of $flood_kib KiB each in utf-8 and cp437" >&2
{
  read -r _ u_cpu _ u_wakes u_wake_us _
  read -r _ p_cpu _ p_wakes p_wake_us _
} < <(measure translation "$launcher" "$flood" $((flood_kib * 1024)) "$flood_runs")
echo "bench: idle, $idle_seconds s" >&2
read -r i_door i_emulator i_guard i_alone < <(
  measure idle "$launcher" "$endless" "$conf" "$idle_seconds")
echo "bench: hang-up, $runs sessions" >&2
read -r h_wait h_longest < <(measure hangup "$launcher" "$endless" "$hangup_grace" "$runs")
fossil_greeting='FOSSIL DOOR: TYPE, Q ENDS'
echo "bench: FOSSIL door: hang-up of $runs sessions, idle, call cost" >&2
read -r f_wait f_longest < <(
  measure hangup "$launcher" "$fossil" "$fossil_grace" "$runs" "$fossil_greeting")
read -r f_door f_emulator f_guard f_alone < <(
  measure idle "$launcher" "$fossil" "$conf" "$idle_seconds" "$fossil_greeting")
read -r c_status c_peek c_ports < <(measure cost "$launcher" "$cost")
kit_greeting='Your choice:'
uart_greeting='ECHO DOOR: TYPE, Q ENDS'
echo "bench: door kit's door and the UART's: echo of $kit_keys keys, paste of $paste_bytes bytes, idle" >&2
read -r k_median k_95 < <(measure echo "$launcher" "$kit" "$kit_keys" "$kit_greeting")
read -r u_median u_95 < <(measure echo "$launcher" "$uart_echo" "$kit_keys" "$uart_greeting")
read -r k_paste k_paste_rate < <(measure paste "$launcher" "$kit" "$paste_bytes" "$kit_greeting")
read -r u_paste u_paste_rate < <(measure paste "$launcher" "$uart_echo" "$paste_bytes" "$uart_greeting")
read -r k_door k_emulator k_guard k_alone < <(
  measure idle "$launcher" "$kit" "$conf" "$idle_seconds" "$kit_greeting")
echo "bench: echo side by side, $echoes_sessions sessions of $echoes_keys keys each way and door" >&2
{
  read -r ef_median ef_95 ef_low ef_high
  read -r eft_median eft_95 eft_low eft_high
  read -r efm_median efm_95 efm_low efm_high
} < <(measure echoes "$launcher" "$work/minimal_relay" "$work/emulator" "$fossil" \
  "$fossil_greeting" "$echoes_keys" "$echoes_sessions")
{
  read -r eu_median eu_95 eu_low eu_high
  read -r eut_median eut_95 eut_low eut_high
  read -r eum_median eum_95 eum_low eum_high
} < <(measure echoes "$launcher" "$work/minimal_relay" "$work/emulator" "$uart_echo" \
  'ECHO DOOR: TYPE, Q ENDS' "$echoes_keys" "$echoes_sessions")
crowd_rows=()
for count in "${crowds[@]}"; do
  echo "bench: $count sessions at once" >&2
  crowd_rows+=("$count $(measure crowd "$launcher" "$crowd_keys" "$crowd_seconds" \
    "${crowd_nodes[@]:0:count}")")
done

calc() { awk "BEGIN { $1 }"; }
within() { calc "print ($1) ? \"yes\" : \"NO\""; }
row() { # up to six columns
  local cells=("$@" "" "" "" "" "")
  printf '%-26s %10s %10s %8s %8s %6s\n' "${cells[@]:0:6}" | sed 's/ *$//'
}
# The COM1 line at 115200 baud carries 10 bits a byte: a start bit, 8 data bits, a stop bit.
line_rate=11520
i_session=$(calc "printf \"%.3f\", $i_door + $i_emulator + $i_guard")
row "" tavik-door reference ratio target within
row "start to first byte (s)" "$s_door" "$s_alone" "$(calc "printf \"%.2f\", $s_door / $s_alone")" \
  "<= 1.10" "$(within "$s_door <= 1.10 * $s_alone")"
row "throughput (bytes/s)" "$t_rate" "$line_rate" "$(calc "printf \"%.3f\", $t_rate / $line_rate")"
row "relay CPU (% of a core)" "$t_cpu" "$m_cpu" "$(calc "printf \"%.2f\", $t_cpu / $m_cpu")" \
  "<= 1.10" "$(within "$t_cpu <= 1.10 * $m_cpu")"
row "session CPU (% of a core)" "$t_session" "$m_session" \
  "$(calc "printf \"%.2f\", $t_session / $m_session")" "<= 1.15" \
  "$(within "$t_session <= 1.15 * $m_session")"
row "longest wait (ms)" "$t_gap" "$n_gap" "$(calc "printf \"%+.1f\", $t_gap - $n_gap")" \
  "<= +$((hold_ms + 2))" "$(within "$t_gap - $n_gap <= $hold_ms + 2")"
row "utf-8 relay CPU (%)" "$u_cpu" "$p_cpu" "$(calc "printf \"%.2f\", $u_cpu / $p_cpu")" \
  "<= 1.1" "$(within "$u_cpu <= 1.1 * $p_cpu")"
row "idle CPU (% of a core)" "$i_session" "$i_alone" \
  "$(calc "printf \"%+.2f\", $i_session - $i_alone")" "<= +1" "$(within "$i_session <= $i_alone + 1")"
row "  tavik-door" "$i_door" "" "" "0" "$(within "$i_door < 0.0005")"
row "  its dosbox" "$i_emulator"
row "  its guard" "$i_guard" "" "" "0" "$(within "$i_guard < 0.0005")"
row "hang-up to exit (s)" "$h_wait" "$hangup_grace" "" "<= $((hangup_grace + 1))" \
  "$(within "$h_longest <= $hangup_grace + 1")"
f_session=$(calc "printf \"%.3f\", $f_door + $f_emulator + $f_guard")
row "FOSSIL door:"
row "  hang-up to exit (s)" "$f_wait" "$fossil_grace" "" "<= 1" "$(within "$f_longest <= 1")"
row "  idle CPU (% of a core)" "$f_session" "$f_alone" \
  "$(calc "printf \"%+.2f\", $f_session - $f_alone")" "<= +0" "$(within "$f_session <= $f_alone")"
row "  status call (us)" "$c_status" "$c_ports" "$(calc "printf \"%.1f\", $c_status / $c_ports")"
row "  peek call (us)" "$c_peek" "$c_ports" "$(calc "printf \"%.1f\", $c_peek / $c_ports")"
k_session=$(calc "printf \"%.3f\", $k_door + $k_emulator + $k_guard")
row "door kit's door:"
row "  echo, median (ms)" "$k_median" "$u_median" "$(calc "printf \"%.2f\", $k_median / $u_median")" \
  "<= 1.20" "$(within "$k_median <= 1.2 * $u_median")"
row "  echo, 95th pct (ms)" "$k_95" "$u_95" "$(calc "printf \"%.2f\", $k_95 / $u_95")"
row "  paste (bytes/s)" "$k_paste_rate" "$u_paste_rate" \
  "$(calc "printf \"%.2f\", $k_paste_rate / $u_paste_rate")"
row "  idle CPU (% of a core)" "$k_session" "$k_alone" \
  "$(calc "printf \"%+.2f\", $k_session - $k_alone")" "<= +0" "$(within "$k_session <= $k_alone")"
echo_rows() { # label median 95th reference-median reference-95th
  row "$1, med (ms)" "$2" "$4" "$(calc "printf \"%.2f\", $2 / $4")" "<= 2" "$(within "$2 <= 2")"
  row "$1, 95th (ms)" "$3" "$5" "$(calc "printf \"%.2f\", $3 / $5")" "<= 3" "$(within "$3 <= 3")"
}
row "echo (the minimal relay at the null modem's default):"
echo_rows "  FOSSIL" "$ef_median" "$ef_95" "$efm_median" "$efm_95"
echo_rows "  FOSSIL telnet" "$eft_median" "$eft_95" "$efm_median" "$efm_95"
echo_rows "  UART" "$eu_median" "$eu_95" "$eum_median" "$eum_95"
echo_rows "  UART telnet" "$eut_median" "$eut_95" "$eum_median" "$eum_95"
echo
printf '%-10s %12s %12s %10s %10s %10s %10s %6s\n' "at once" "idle CPU" "typing CPU" "RSS (KiB)" \
  "PSS (KiB)" "echo med" "echo 95th" "within"
read -r _ _ _ _ _ _ lone_95 <<<"${crowd_rows[0]}"
for each in "${crowd_rows[@]}"; do
  read -r count idle typing rss pss median p95 <<<"$each"
  printf '%-10s %12s %12s %10s %10s %10s %10s %6s\n' "$count" "$idle" "$typing" "$rss" "$pss" \
    "$median" "$p95" "$(within "$p95 <= $lone_95")"
done
cat <<EOF
($(nproc) cores)
start:      medians of $runs by turns; tavik-door $s_door_low to $s_door_high s, dosbox -c exit $s_alone_low to $s_alone_high s
throughput: medians of $flood_runs floods of $flood_kib KiB, against the line's 115200 baud
relay CPU:  from the first byte to the last, against the minimal relay on the same flood with the
            null modem at its default send delay: tavik-door $t_wakes wake-ups/s at $t_wake_us us
            each ($t_cpu_ticks% by utime + stime in ticks, $t_whole ms over its whole session), the
            minimal relay $m_wakes/s at $m_wake_us us ($m_rate bytes/s), and with the session's
            txdelay:1 $n_wakes/s at $n_wake_us us, $n_cpu% ($n_rate bytes/s); over the floods
            tavik-door $t_cpu_low to $t_cpu_high%, the minimal relay $m_cpu_low to $m_cpu_high%
session:    tavik-door, its emulator and its guard over the same span, against the minimal relay
            and its emulator at the default: $t_session_low to $t_session_high% against
            $m_session_low to $m_session_high% (the minimal relay at txdelay:1: $n_session%)
wait:       the longest gap between two arrivals at the caller in a flood, against the minimal
            relay at txdelay:1; at the null modem's default it was $m_gap ms
utf-8:      the same floods with --charset utf-8 against --charset cp437, by turns: $u_wakes wake-ups/s at
            $u_wake_us us against $p_wakes/s at $p_wake_us us
idle:       $idle_seconds s side by side, against dosbox alone at its prompt
hang-up:    median of $runs with --hangup-grace $hangup_grace, the longest $h_longest s, against the grace
FOSSIL:     hang-up: median of $runs, the
            longest $f_longest s, with --hangup-grace $fossil_grace; idle: FDOOR.COM polling the
            driver's status, $idle_seconds s against dosbox alone (tavik-door $f_door, its dosbox
            $f_emulator, its guard $f_guard); calls: emulated, against a door's two port reads
kit door:   KDOOR.COM (tests/dos/kit_door.asm) against ECHO.COM, which polls the UART: echo of
            $kit_keys keystrokes one by one; paste: $paste_bytes bytes at once until all came back,
            the median of 3 ($k_paste and $u_paste s); idle: KDOOR.COM at its key prompt,
            $idle_seconds s against dosbox alone (tavik-door $k_door, its dosbox $k_emulator,
            its guard $k_guard)
echo:       $echoes_sessions sessions of $echoes_keys keys of each kind by turns, each key once the last came
            back; the sessions' medians: FOSSIL $ef_low to $ef_high, --telnet $eft_low to $eft_high,
            UART $eu_low to $eu_high, --telnet $eut_low to $eut_high ms; the minimal relay at the
            default: FOSSIL $efm_low to $efm_high, UART $eum_low to $eum_high ms
at once:    FDOOR.COM in each session; CPU per session as % of a core (tavik-door, its emulator
            and its guard), over $crowd_seconds s while every caller waits and while each types $crowd_keys
            keys, the next 10 ms after the last came back; the median session's memory; the echo
            over all the keys; within: the 95th percentile no worse than a lone session's
EOF
