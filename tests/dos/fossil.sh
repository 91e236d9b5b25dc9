#!/usr/bin/env bash
# The FOSSIL driver that tavik-door loads before the batch, in whole sessions with doors that
# talk only through INT 14h: the greeting, the echo and every byte of the last lines; the
# caller's hang-up while the door idles, floods and waits in a receive (the door hears it,
# writes its file, and the batch runs to its end: no grace period is waited out); a write to
# the COM1 DOS device before the echo, and keys typed during a long one; a paste that a door
# under CTS/RTS does not read for a while, held back whole, and a hang-up while it is held;
# the watchdog; a reboot; --no-fossil and a second driver; a door kit's door (its menu with no
# wait for a tick, its pastes echoed whole, its key prompt halted, the driver as a board left
# it, carrier watched from the timer's interrupt, its hang-up by DTR); each function's
# documented results, as a DOS program reports them; and the step after the batch in a TMPDIR
# without a spare inode.
#   fossil.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DOORS_DIR FOSSIL_COM
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
# FDOOR.COM, FTABLE.COM, PASTE.COM and KDOOR.COM, assembled with DOOR.COM.
doors=$(readlink -m "$5")
for stand_in in FDOOR.COM FTABLE.COM PASTE.COM KDOOR.COM; do
  [ -f "$doors/$stand_in" ] || skip "$stand_in was not assembled ($doors): nasm is not installed"
done
# The driver as tavik-door carries it, for a sysop's batch that loads its own.
driver=$(readlink -m "$6")
[ -f "$driver" ] || skip "FOSSIL.COM was not assembled ($driver)"
command -v python3 >/dev/null || skip "python3 is not installed: no caller can be driven"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# The grace period of every session here: longer than the test's limit, so that a session
# that waited it out would be ended by `timeout` (status 124), never by itself.
grace=120
greeting='FOSSIL DOOR: TYPE, Q ENDS\r\n'
goodbye=$(for _ in {1..40}; do printf '%s' 'GOODBYE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopq\r\n'; done)'FOSSIL DOOR: GOODBYE\r\n'

# The caller's side of the link (tests/dos/caller.py, beside this script), on a socket pair
# whose other end is tavik-door's descriptor 7.
caller_py=$(readlink -m "$(dirname "$0")/caller.py")

# fossil_node DIR DOOR [LINE_9]: a node whose door, settings line 8, is C:\DOOR from the
# stand-in doors (the batch runs it twice); LINE_9 the batch's line between the two.
fossil_node() {
  local lines=("${settings_lines[@]}")
  new_node "$1"
  cp "$doors/$2" "$1/"
  lines[7]="C:\\$2"
  [ -z "${3:-}" ] || lines[8]=$3
  printf '%s\r\n' "${lines[@]}" >"$1/TAVIK.SET"
}

# session DIR OPTION... -- STEP...: `tavik-door --socket-fd 7 OPTION... DIR/node` with the
# caller taking STEPs; sets status (tavik-door's) and fails when a step did not happen. A last
# step `end` takes the terminal's reset that a handed-down caller gets after the door first.
session() {
  local dir=$1 options=() steps
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  steps=("$@")
  [ "${steps[-1]}" = end ] && steps=("${steps[@]:0:${#steps[@]}-1}" "next:$handed_back" end)
  set -- "${steps[@]}"
  timeout "$limit" python3 "$caller_py" pair:7 "$dir/received" "$@" -- \
    "$launcher" --hangup-grace "$grace" "${options[@]}" --socket-fd 7 "$dir/node" \
    2>"$dir/caller.err"
  local caller_status=$?
  status=$(cat "$dir/received.status" 2>/dev/null || echo "none")
  [ "$caller_status" -eq 0 ] || { fail "the caller did not get what it expected:"; show "$dir/caller.err" "$dir/received.output"; }
}

# expect_status DIR STATUS
expect_status() {
  [ "$status" = "$2" ] || { fail "tavik-door ended with status $status, not $2:"; show "$1/received.output"; }
}
# expect_said DIR LINE: tavik-door said LINE.
expect_said() {
  grep -qxF "tavik-door: $2" "$1/received.output" || { fail "tavik-door did not say \"$2\":"; show "$1/received.output"; }
}
# expect_file FILE TEXT: FILE holds TEXT (printf %b escapes); expect_no_file FILE.
expect_file() {
  [ -f "$1" ] || { fail "no $(basename "$1")"; return; }
  cmp -s "$1" <(printf '%b' "$2") || { fail "$(basename "$1") holds other than expected:"; od -c "$1" | show; }
}
expect_no_file() { [ ! -e "$1" ] || fail "$(basename "$1") is there"; }

echo "== the door greets and echoes through INT 14h; Q ends it at once, and every byte of its last lines arrives"
case=quit
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
session "$dir" -- "next:$greeting" send:hello next:hello send:Q "next:$goodbye" \
  "next:$greeting" send:q "next:$goodbye" end
expect_status "$dir" 0
expect_said "$dir" 'the door ended: dosbox exited with status 0'
expect_no_file "$dir/node/HANGUP.TXT"
expect_home_untouched

# The hang-ups: each time the door hears carrier drop, writes its file and ends, and the
# batch goes on to its end (its line 8 writes ENV.TXT) well inside the grace period.
while read -r case steps; do
  echo "== a hang-up while the door $case: it writes its file, the batch ends, status 81"
  dir=$work/hangup_$case
  fossil_node "$dir/node" FDOOR.COM
  read -ra steps <<<"$steps"
  session "$dir" -- "next:$greeting" "${steps[@]}" close
  expect_status "$dir" 81
  expect_said "$dir" 'the caller hung up'
  expect_said "$dir" 'the door ended: dosbox exited with status 0'
  expect_file "$dir/node/HANGUP.TXT" 'CARRIER LOST\r\n'
  [ -f "$dir/node/ENV.TXT" ] || fail "no ENV.TXT: the batch did not run to its end"
  expect_home_untouched
done <<'EOF'
idles
floods send:f until:FLOOD until:FLOOD
waits_in_a_receive send:b next:FOSSIL\x20DOOR:\x20WAITING\r\n
EOF

echo "== a write to the COM1 DOS device, then the echo through the driver goes on"
case=device
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
session "$dir" -- "next:$greeting" send:d 'next:DEVICE LINE\r\n' send:xyz next:xyz \
  send:q "next:$goodbye" "next:$greeting" send:q "next:$goodbye" end
expect_status "$dir" 0

echo "== keys typed while the door writes through the COM1 DOS device are kept"
case=device_keys
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
session "$dir" -- "next:$greeting" send:L until:GOODBYE send:xyz 'until:DEVICE LINE\r\n' next:xyz \
  send:q "next:$goodbye" "next:$greeting" send:q "next:$goodbye" end
expect_status "$dir" 0

# A caller pasting into a door that asked for CTS/RTS flow control and reads nothing for a
# while: the driver stops taking bytes at its ring's high mark, the UART's full FIFO stops the
# emulator reading its link for as long as the grace allows (here its longest, 10 s), and
# tavik-door's queues and TCP hold the rest back.
paste=$(for line in $(seq -w 1 160); do printf '%s' "$line abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 ....\r\n"; done)
paste+=x  # 12,001 bytes
paste_greeting='PASTE DOOR: PAUSE?\r\n'
paste_goodbye='PASTE DOOR: GOODBYE\r\n'
echo "== a paste while a door under CTS/RTS reads nothing for 5 s: every byte comes back in order"
case=paste
dir=$work/$case
fossil_node "$dir/node" PASTE.COM
session "$dir" -- "next:$paste_greeting" send:5 'next:PASTE DOOR: PAUSING\r\n' "send:$paste" \
  "next:$paste" 'send:\x1b' "next:$paste_goodbye" "next:$paste_greeting" 'send:\x1b' \
  "next:$paste_goodbye" end
expect_status "$dir" 0

echo "== a hang-up while the driver holds a paste back: the door hears it inside the grace, status 81"
# The emulator learns of the hang-up once its hold runs out, a second inside the grace (here
# 2 s of 3, short so that the door, pausing for 15 s, hears it only through the hold's end);
# the door then purges its input, which must not take from the UART again: the emulator
# would crash on that byte.
case=paste_hangup
dir=$work/$case
fossil_node "$dir/node" PASTE.COM
session "$dir" --hangup-grace 3 -- "next:$paste_greeting" 'send:?' 'next:PASTE DOOR: PAUSING\r\n' \
  "send:$paste" pause:0.5 close
expect_status "$dir" 81
expect_said "$dir" 'the caller hung up'
expect_said "$dir" 'the door ended: dosbox exited with status 0'
expect_file "$dir/node/HANGUP.TXT" 'CARRIER LOST\r\n'
[ -f "$dir/node/ENV.TXT" ] || fail "no ENV.TXT: the batch did not run to its end"

echo "== the watchdog on and carrier lost: the session ends at once, as a rebooted machine, with 81"
case=watchdog
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
# The door hangs after turning the watchdog on: only the watchdog ends it inside the grace.
session "$dir" -- "next:$greeting" send:w 'next:FOSSIL DOOR: WATCHDOG ON\r\n' close
expect_status "$dir" 81
expect_said "$dir" 'the caller hung up'
expect_said "$dir" "the door ended: dosbox exited with status 0, before the batch's end"
expect_no_file "$dir/node/ENV.TXT"
expect_home_untouched

echo "== a reboot through the driver: DOSBox quits without the rest of the batch, status 83"
case=reboot
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
session "$dir" -- "next:$greeting" send:r end
expect_status "$dir" 83
expect_said "$dir" "the door ended: dosbox exited with status 0, before the batch's end"
expect_no_file "$dir/node/ENV.TXT"
expect_home_untouched

echo "== --no-fossil leaves the batch's own driver to load; without it, ours refuses a second"
# The batch's door is a sysop's batch that loads a driver of its own (a copy of ours), its
# words to DRIVER.TXT, and runs the door.
for options in '' --no-fossil; do
  case=own_driver${options}
  dir=$work/$case
  fossil_node "$dir/node" FDOOR.COM
  cp "$driver" "$dir/node/DRIVER.COM"
  printf '%s\r\n' 'C:\DRIVER.COM >C:\DRIVER.TXT' 'C:\FDOOR.COM' >"$dir/node/RUN.BAT"
  sed -i 's/^C:\\FDOOR.COM\r$/C:\\RUN.BAT\r/' "$dir/node/TAVIK.SET"
  # RUN.BAT, started without CALL, never comes back: the batch's line 9 does not run.
  session "$dir" ${options:+"$options"} -- "next:$greeting" send:q "next:$goodbye" end
  expect_status "$dir" 0
  if [ -z "$options" ]; then
    expect_file "$dir/node/DRIVER.TXT" 'FOSSIL.COM: a FOSSIL driver is already loaded; this one is not\r\n'
  else
    expect_file "$dir/node/DRIVER.TXT" ''
  fi
done
case=no_driver
dir=$work/$case
fossil_node "$dir/node" FDOOR.COM
session "$dir" --no-fossil -- end
expect_status "$dir" 0
expect_file "$dir/node/NODRIVER.TXT" 'NO FOSSIL DRIVER\r\n'

# KDOOR.COM talks as a door kit's door: status before each byte it sends, a peek and a block
# read for every key. Its menu, its goodbye, and a paste (no key of its commands in it): two
# of them take the input ring round once and more.
kit_menu='KIT DOOR\r\n[A] Play the game     [B] Bulletins     [C] Scores\r\n[D] Daily news        [E] Enter a note  [F] Files\r\n[G] Goodbye           [H] Help          [I] Info\r\nYour choice:\r\n'
kit_goodbye='\r\nKIT DOOR: GOODBYE\r\n'
kit_paste=$(for _ in {1..63}; do printf '%s' '0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ ,.;:!?'; done)
# kit_node DIR [CONFIG]: a node whose door is KDOOR.COM, with CONFIG in its C:\KIT.CFG.
kit_node() {
  fossil_node "$1" KDOOR.COM
  [ -z "${2:-}" ] || printf '%s' "$2" >"$1/KIT.CFG"
}
# expect_count FILE NAME MOST: FILE's line "NAME n" has n at most MOST.
expect_count() {
  local count
  count=$(tr -d '\r' <"$1" 2>/dev/null | sed -n "s/^$2 0*\([0-9]\)/\1/p")
  if [ -z "$count" ] || [ "$count" -gt "$3" ]; then
    fail "$(basename "$1") says \"$(tr -d '\r' <"$1" 2>/dev/null)\", not $2 at most $3"
  fi
}

echo "== a door kit's door: its menu sent with no wait for a tick, two pastes of 2,520 bytes echoed whole, its key prompt halted"
case=kit
dir=$work/$case
kit_node "$dir/node"
session "$dir" -- "next:$kit_menu" "send:$kit_paste" "next:$kit_paste" "send:$kit_paste" "next:$kit_paste" send:p 'next:\r\nKIT DOOR: COUNTED\r\n' \
  send:q "next:$kit_goodbye" "next:$kit_menu" send:q "next:$kit_goodbye" end
expect_status "$dir" 0
# When every status call that found nothing halted, each of the menu's 177 waited for the next
# tick; a few may meet a tick by chance.
expect_count "$dir/node/KIT.TXT" 'MENU WAITS' 3
# Polling status and peek at its prompt, the door is halted after a few calls in each tick:
# without the halt it makes some thousands.
expect_count "$dir/node/POLLS.TXT" 'POLLS A TICK' 32

# The board left the driver initialised (the door never calls init), or the door hands init
# its port as a word whose high byte is the board's name: the same line either way.
for config in N W; do
  echo "== a door kit's door that finds the driver as the board left it ($config): the menu, the echo"
  case=kit_$config
  dir=$work/$case
  kit_node "$dir/node" "$config"
  session "$dir" -- "next:$kit_menu" send:xyz next:xyz send:q "next:$kit_goodbye" \
    "next:$kit_menu" send:q "next:$kit_goodbye" end
  expect_status "$dir" 0
  expect_no_file "$dir/node/NODRIVER.TXT"
done

# Carrier watched from a tick function and from the door's own INT 1Ch handler, each calling
# status from the timer's interrupt: the door hears the hang-up, and the batch runs on.
while read -r key how; do
  echo "== a door kit's door that watches carrier from $how: it hears the hang-up, status 81"
  case=kit_watch_$key
  dir=$work/$case
  kit_node "$dir/node"
  session "$dir" -- "next:$kit_menu" "send:$key" 'next:\r\nKIT DOOR: WATCHING\r\n' close
  expect_status "$dir" 81
  expect_said "$dir" 'the caller hung up'
  expect_said "$dir" 'the door ended: dosbox exited with status 0'
  expect_file "$dir/node/HANGUP.TXT" 'CARRIER LOST\r\n'
  expect_home_untouched
done <<'EOF'
t a tick function (16h)
i its own INT 1Ch handler
EOF

echo "== a door that hangs up by lowering DTR: carrier goes for it, the caller's link closes, status 81"
case=kit_dtr
dir=$work/$case
kit_node "$dir/node"
# The door stops the transmitter with a byte queued first: neither the hang-up nor the deinit
# after it waits for that byte, which never reaches the caller. The caller then waits for the
# link to close: the door's hang-up closes it, with no reset of the terminal after it, since
# the caller is gone.
session "$dir" -- "next:$kit_menu" send:h 'next:\r\nKIT DOOR: HANGING UP\r\n'
expect_status "$dir" 81
expect_said "$dir" "the door hung up (DTR lowered): the caller's link was closed"
expect_said "$dir" 'the door ended: dosbox exited with status 0'
expect_file "$dir/node/DTR.TXT" 'CARRIER GONE AT ONCE\r\n'
expect_file "$dir/node/HANGUP.TXT" 'CARRIER LOST\r\n'
[ -f "$dir/node/ENV.TXT" ] || fail "no ENV.TXT: the batch did not run to its end"
expect_home_untouched

echo "== each function's documented results, as FTABLE.COM reports them"
case=functions
dir=$work/$case
fossil_node "$dir/node" FTABLE.COM
fill=$(printf '%03072d' 0)
ftable_steps=('next:READY\r\nDEVICE\r\n' send:ABCDEF 'next:CTRL-C\r\n' 'send:\x13\x03' 'next:HELD\r\n'
  'next:FILL\r\n' "send:$fill" 'next:\x13\x11' 'next:DONE\r\n')
session "$dir" -- "${ftable_steps[@]}" "${ftable_steps[@]}" end
expect_status "$dir" 0
# What each call returned, as the revision 5 standard documents it for port 0 of a connected
# line at rest: the report's line, then why. (The second run's report replaces the first's.)
cat >"$dir/expected" <<'EOF'
SIGNATURE 1954 1B                                        | INT 14h's handler: 1954h at offset 6, the highest function at 8
04 INIT 1954 051B                                        | init: AX=1954h, BH revision 5, BL the highest function, 1Bh
04 PORT1 0000                                            | init of port 1: no driver there
04 NOPORT 1954 051B                                      | init with DX=00FFh: the driver, and no port
03 STATUS 60B8                                           | status: output empty, room in it; CTS, DSR, bit 3, carrier
00 RATE 60B8 0001                                        | set rate 9600 8N1: the status; the divisor stays 1, 115200
00 FORMAT 1A 03                                          | 7E1, then 8N1, in the line control register
0C EMPTY FFFF                                            | peek with nothing there
0B SEND 0001                                             | send without waiting: taken
19 WRITE 0006                                            | block write: the count taken
08 FLUSHED 60B8                                          | flush: all sent when it returns
0C DEVICE FFFF                                           | peek after a write through the COM1 device, with nothing there
0C PEEK 0041                                             | peek: the next byte, left there
1B INFO 0013 0013 05 01 1000 0FF9 1000 0FFF 50 19 23     | information: the count; size, revision, level, the rings and their room, screen, rate
1B IDENT tavik-door FOSSIL driver, COM1 locked at 115200 | information: the identity
1B SHORT 0004                                            | information into a shorter buffer: the count copied
02 RECEIVE 0041                                          | receive: the byte peeked
18 READ 0002 42 43                                       | block read of 2: B and C
0A PURGED FFFF                                           | purge input: nothing left to peek
09 PURGE 0FF7 0FFF                                       | purge output, the transmitter stopped: the room before and after
10 WATCH 0000                                            | ^C watched: none came yet
10 SEEN 0001 0000 0001 03 00                             | a ^C came, none since; read as the one byte of 8 asked for; init without 4F50h forgot the flag
0F XOFF 0FF9 0FFF                                        | XON/XOFF on sending: held by the caller's XOFF, sent once it is off
0F HOLD 09 0B                                            | the input ring three quarters full: RTS down (and XOFF); purged: RTS up (and XON)
06 DTR 0B                                                | DTR raised: DTR, RTS and OUT2 in the modem control register
07 TIMER 121C 0037                                       | tick interrupt 1Ch, 18 a second, 55 ms each
11 12 CURSOR 050A 050B 050C                              | cursor set and read; a BIOS write (15h), an ANSI write (13h)
14 WATCHDOG 0001 0000                                    | the watchdog's mark on D: while it is on, and not after
16 CHAIN 0000 0002 0000 FFFF FFFF                        | tick function added, called, removed, not there; the table full
16 NESTED 01                                             | a tick function that waits two ticks with interrupts on is not called again meanwhile
0D 0E KEYS FFFF 1E61 1E61 FFFF                           | no key; a key peeked, read, then gone
1A BREAK 43 03                                           | break on and off, in the line control register
1C UNKNOWN 1C55                                          | a function above 1Bh changes nothing
01 SEND 2008                                             | send with waiting: the status, room in the ring and bit 3
05 DEINIT 00 40                                          | deinit: the UART's interrupts off, once the output was sent
05 CLOSED 0000                                           | then send, flush and send without waiting return at once, nothing taken
05 SENDS 0000                                            | and 200 sends after it take no tick's wait each: within two ticks (0000)
EOF
sed 's/ *|.*//' "$dir/expected" >"$dir/expected.report"
if [ ! -f "$dir/node/FOSSIL.TXT" ]; then
  fail "FTABLE.COM wrote no report"
elif ! diff <(tr -d '\r' <"$dir/node/FOSSIL.TXT") "$dir/expected.report" >"$dir/report.diff"; then
  fail "FTABLE.COM's report (<) differs from the documented results (>):"
  show "$dir/report.diff"
fi

echo "== a TMPDIR with no inode to spare after the batch: the step after it only writes, status 0"
case=few_inodes
# The smallest TMPDIR (a tmpfs of N inodes) that takes the session's private directory at
# all must run a good door to its 0: nothing after the batch needs a new file. A smaller one
# is refused with 1 before the door starts.
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "  skipped: a tmpfs of few inodes needs root and unshare (util-linux) for a mount of its own"
else
  dir=$work/$case
  new_node "$dir/node"
  mkdir "$dir/small"
  for inodes in $(seq 4 40); do
    # shellcheck disable=SC2016 # the mount namespace's shell expands them
    status=$(unshare -m sh -c 'mount -t tmpfs -o "nr_inodes=$1,size=8m" tmpfs "$2" || exit 2
      TMPDIR=$2 timeout "$3" "$4" "$5" >"$5.launch" 2>&1 </dev/null; echo $?' \
      sh "$inodes" "$dir/small" "$limit" "$launcher" "$dir/node")
    [ "$status" = 1 ] || break
  done
  if [ "$status" != 0 ]; then
    fail "the smallest TMPDIR that took the session ($inodes inodes) ended it with $status:"
    show "$dir/node.launch"
  fi
  expect_door_log "$dir/node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
fi

finish fossil
