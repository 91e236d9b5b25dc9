#!/usr/bin/env bash
# Whole door sessions through tavik-door with the stand-in doors: the caller on each kind of
# link (--com1, --stdio on a terminal, --socket-fd), telnet, hang-ups, limits, signals (to
# tavik-door, to tavik and to the emulator), a caller who never answers, a busy node and
# hostile node paths. After each session nothing of
# it is left: no emulator, the node's lock free, the batch (it holds the caller's password)
# cut to 0 bytes, no private directory.
#   door_session.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DOORS_DIR
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
# ECHO.COM, ENDLESS.COM and LAST.COM, assembled with DOOR.COM.
doors=$(readlink -m "$5")
for stand_in in ECHO.COM ENDLESS.COM LAST.COM; do
  [ -f "$doors/$stand_in" ] || skip "$stand_in was not assembled ($doors): nasm is not installed"
done
command -v flock >/dev/null || skip "flock (util-linux) is not installed: the node's lock cannot be looked at"
# Whatever a failed check left running ends with the test.
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
python=
command -v python3 >/dev/null && python=$(python3 -c 'import sys; print(sys.executable)')

# What the stand-in doors send, written as caller.py's steps take them.
echo_greeting='ECHO DOOR: TYPE, Q ENDS\r\n'
echo_goodbye='\r\nECHO DOOR: GOODBYE\r\n'
endless_greeting='ENDLESS DOOR: NEVER ENDS\r\n'
last_line='LAST DOOR: THE LAST LINE\r\n'
# Every byte but the 'q' that ends ECHO.COM (0x71).
all_bytes=$(printf '\\x%02x' {0..112} {114..255})

# The caller's side of a link, driven step by step (tests/dos/caller.py, beside this script).
caller_py=$(readlink -m "$(dirname "$0")/caller.py")

# seconds FROM [TO]: the seconds between two times ($EPOCHREALTIME or time.time()), to a
# hundredth; TO is now when left out.
seconds() { awk -v from="$1" -v to="${2:-$EPOCHREALTIME}" 'BEGIN { printf "%.2f", to - from }'; }
# at_most A B: A <= B, for decimals.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# caller_listens DIR STEP...: the BBS's side of a --com1 link, listening on a free loopback
# port (sets port) and taking caller.py's STEPs on the connection that comes; what it receives
# goes to DIR/received. Sets caller (its process).
caller_listens() {
  local dir=$1
  shift
  rm -f "$dir/port"
  "$python" "$caller_py" "listen:$dir/port" "$dir/received" "$@" 2>"$dir/caller.err" &
  caller=$!
  if ! wait_for 10 test -s "$dir/port"; then
    echo "test fault: the caller did not listen:" >&2
    cat "$dir/caller.err" >&2
    exit 2
  fi
  port=$(cat "$dir/port")
}

# expect_caller DIR: the caller saw each of its steps happen (it ends when the link closes).
expect_caller() {
  local status
  wait_for 60 gone "$caller" || { fail "the caller's side never ended"; kill "$caller"; }
  wait "$caller"
  status=$?
  [ "$status" -eq 0 ] || { fail "the caller's side did not get what it expected:"; show "$1/caller.err"; }
}

# free_port: a loopback port where nothing listens.
free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_session NODE OPTION...: `tavik-door OPTION... NODE` in the background, in a session
# of its own so that a signal to it is to its process alone; its output goes to NODE.launch.
# Sets session (its process, tavik-door itself: a background job is no group leader, so
# setsid does not fork).
start_session() {
  local node=$1
  shift
  setsid "$launcher" "$@" "$node" >"$node.launch" 2>&1 </dev/null &
  session=$!
}

# end_of_session SECONDS: waits for tavik-door to end; sets status (its exit status) and
# ended (the time). One still running after SECONDS is a failure, and is killed.
end_of_session() {
  if ! wait_for "$1" gone "$session"; then
    fail "tavik-door still ran $1 s later"
    kill -KILL "$session"
  fi
  ended=$EPOCHREALTIME
  # (without the shell's own word on a job that a signal ended)
  wait "$session" 2>/dev/null
  status=$?
}

private_directory_made() { [ -n "$(ls -A "$TMPDIR")" ]; }
no_emulator() { [ -z "$(our_emulators)" ]; }
emulator_running() { [ -n "$(our_emulators)" ]; }
session_gone() { no_emulator && lock_free "$1"; }

# expect_status STATUS OUTPUT: tavik-door's status was STATUS; what it said otherwise shown.
expect_status() {
  [ "$status" -eq "$1" ] || { fail "tavik-door ended with status $status, not $1:"; show "$2"; }
}

# earlier_batch NODE: a batch in the node as an earlier run of tavik's left it, whole (made
# in a copy of the node).
earlier_batch() {
  rm -rf "$1.earlier"
  cp -r "$1" "$1.earlier"
  (cd "$1.earlier" && "$tavik" >/dev/null 2>&1 </dev/null)
  cp "$1.earlier/TAVIK.BAT" "$1/"
  batch_is_full "$1"
}

# batch_is_full NODE: the session's batch is there, with the caller's password, before the
# session ends.
batch_is_full() {
  grep -q 'PWRD:Secret99' "$1/TAVIK.BAT" 2>/dev/null || fail "the door ran without its batch"
}

# link_echo CASE SIDE TYPED CONNECTED LINK_OPTION...: an ECHO.COM session with the caller on
# one kind of link, where caller.py's mode SIDE is the caller's side: port (a loopback port
# that tavik-door dials; PORT in LINK_OPTION and CONNECTED stands for it), pty (tavik-door on a terminal) or
# pair:FD (a socket pair's end on descriptor FD). The caller types each of TYPED's texts
# (caller.py's escapes, separated by blanks), then every byte but q, and sees each echoed whole
# before the next. The door greets, echoes, says goodbye on q, and runs twice (batch lines 7
# and 9): tavik-door ends with 0 after saying "the caller is connected: CONNECTED", and little
# more; a terminal is raw while the door runs and as it was afterwards.
link_echo() {
  case=$1
  local side=$2 typed=$3 connected=$4 dir=$work/$1 node=$work/$1/node text option
  local options=() steps=("next:$echo_greeting") texts
  shift 4
  need python3 || return
  door_node "$node" ECHO.COM
  mkdir -p "$dir"
  [ "$side" = port ] && { port=$(free_port); side=port:$port; }
  for option; do options+=("${option//PORT/$port}"); done
  [ "$side" = pty ] && steps+=(terminal:during)
  read -r -a texts <<<"$typed"
  for text in "${texts[@]}" "$all_bytes"; do steps+=("send:$text" "next:$text"); done
  steps+=(send:q "next:$echo_goodbye" "next:$echo_greeting" send:q "next:$echo_goodbye")
  case " ${options[*]} " in *" --stdio "* | *" --socket-fd "*) steps+=("next:$handed_back") ;; esac
  "$python" "$caller_py" "$side" "$dir/received" "${steps[@]}" end -- \
    timeout "$limit" "$launcher" "${options[@]}" "$node" 2>"$dir/caller.err"
  status=$(cat "$dir/received.status" 2>/dev/null || echo none)
  cp "$dir/received.output" "$node.launch" 2>/dev/null
  echo "  $case: status $status, $(wc -c <"$dir/received") bytes received"
  [ -s "$dir/caller.err" ] && { fail "the caller's side did not get what it expected:"; show "$dir/caller.err"; }
  expect_launched "$node" "$status"
  expect_said "$node.launch" "tavik-door: the caller is connected: ${connected//PORT/$port}"
  # tavik's progress lines and the session's own: DOSBox's output stays in its log.
  [ "$(wc -c <"$node.launch")" -lt 2048 ] ||
    { fail "tavik-door wrote $(wc -c <"$node.launch") bytes, not under 2 KB:"; head -c 2048 "$node.launch" | show; }
  if [ "$side" = pty ]; then
    # On a terminal left as it was, CR would arrive as LF, the terminal would echo the line
    # itself, and hold it until LF; LF out would leave as CR LF.
    [ "$(cat "$dir/received.during" 2>/dev/null)" = raw ] || fail "the terminal was not set raw"
    [ "$(cat "$dir/received.restored" 2>/dev/null)" = yes ] || fail "the terminal's mode was not restored"
  fi
  expect_session_over "$node"
}

session_links() {
  echo "== each link: the door's greeting whole, the caller's bytes echoed, the goodbye line, status 0"
  #         case            side    typed                connected: ...                                  link
  link_echo com1_echo       port    hello                '127.0.0.1:PORT'                                 --com1 127.0.0.1:PORT
  link_echo stdio_terminal  pty     'ab\rc\n\x7fd\x03'   'standard input and output, a terminal set raw'  --stdio
  link_echo socket_fd       pair:7  socket               'the socket on descriptor 7'                     --socket-fd 7
}

session_com1_last_lines() {
  echo "== --com1 to a BBS that listens late: both of LAST.COM's last lines arrive"
  case=com1_last_lines
  need python3 || return
  local dir=$work/$case node=$work/$case/node
  door_node "$node" LAST.COM
  port=$(free_port)
  start_session "$node" --com1 "127.0.0.1:$port"
  # Its private directory is made just before it dials: the BBS's port is closed till then.
  wait_for 10 private_directory_made || fail "tavik-door made no private directory"
  "$python" "$caller_py" "port:$port" "$dir/received" "next:$last_line" "next:$last_line" end \
    2>"$dir/caller.err" &
  caller=$!
  end_of_session 60
  expect_caller "$dir"
  echo "  status $status, $(wc -c <"$dir/received") bytes received"
  expect_launched "$node" "$status"
  expect_session_over "$node"
}

session_stdio_telnet_client() {
  echo "== --stdio --telnet under socat's pty, a telnet client typing: each key at once, one echo, goodbye, hang-up"
  case=stdio_telnet_client
  need python3 socat tmux telnet || return
  local dir=$work/$case node=$work/$case/node bbs
  door_node "$node" ECHO.COM
  # The BBS runs a command for the door, its caller on the command's terminal. socat ends
  # the command it started with SIGTERM once the caller is gone; this wrapper stays (and
  # notes tavik-door's status), so that tavik-door learns of the hang-up from its terminal.
  printf '#!/usr/bin/env bash\ntrap "" TERM\n%q --stdio --telnet --hangup-grace 1 %q 2>%q\necho $? >%q\n' \
    "$launcher" "$node" "$dir/door.err" "$dir/door.status" >"$dir/bbs_door"
  chmod +x "$dir/bbs_door"
  socat_listens "$dir/socat.log" '' "EXEC:$dir/bbs_door,pty,raw,echo=0"
  bbs=$listener
  mkdir "$dir/tmux"
  terminal() { TMUX_TMPDIR=$dir/tmux tmux -L door_session -f /dev/null "$@"; }
  # shows COUNT TEXT: at least COUNT lines of the telnet client's screen hold TEXT.
  shows() { [ "$(terminal capture-pane -p | grep -cF -- "$2")" -ge "$1" ]; }
  terminal new-session -d -x 80 -y 24 "telnet 127.0.0.1 $port"
  wait_for 20 shows 1 'ECHO DOOR: TYPE, Q ENDS' || fail "no greeting on the caller's screen"
  # Offered echo and no go-aheads, the client sends each key as it is typed and shows only
  # the door's echo; q alone ends ECHO.COM, with no Enter.
  terminal send-keys zebra42
  wait_for 10 shows 1 zebra42 || fail "the door's echo did not come back to the caller"
  terminal send-keys q
  wait_for 10 shows 1 'ECHO DOOR: GOODBYE' || fail "q without Enter did not end the door"
  wait_for 10 shows 2 'ECHO DOOR: TYPE, Q ENDS' || fail "the door did not start again"
  terminal capture-pane -p | grep -v '^$' >"$dir/screen"
  [ "$(grep -o zebra42 "$dir/screen" | wc -l)" -eq 1 ] || fail "what was typed showed more than once"
  # The caller leaves by the client's own command.
  terminal send-keys C-]
  wait_for 5 shows 1 'telnet>' || fail "the telnet client did not take its escape character"
  terminal send-keys quit Enter
  wait_for 20 test -s "$dir/door.status" || fail "tavik-door did not end after the hang-up"
  wait_for 10 gone "$bbs" || kill "$bbs"
  wait "$bbs"
  terminal kill-server 2>/dev/null
  status=$(cat "$dir/door.status" 2>/dev/null || echo none)
  echo "  status $status; the caller's screen:"
  show "$dir/screen"
  [ "$status" = 81 ] || { fail "tavik-door ended with status $status, not 81:"; show "$dir/door.err"; }
  expect_said "$dir/door.err" "tavik-door: the caller hung up"
  expect_session_over "$node"
}

session_socket_fd_refused() {
  echo "== --socket-fd on no connected stream socket: status 2, nothing run"
  case=socket_fd_refused
  need python3 || return
  # on_descriptor_7 KIND COMMAND...: COMMAND with a socket of KIND (listening: a TCP socket
  # that listens; datagram: a UDP socket connected) on descriptor 7.
  cat >"$work/on_descriptor_7.py" <<'EOF'
import os, socket, sys
if sys.argv[1] == 'listening':
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    s.listen(1)
else:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.connect(('127.0.0.1', 9))
os.dup2(s.fileno(), 7)
os.execvp(sys.argv[2], sys.argv[2:])
EOF
  local row kind dir node
  #         row           what descriptor 7 is
  for row in 'closed      none' 'file        file' 'device      device' 'pipe        pipe' \
    'listening   listening' 'datagram    datagram'; do
    read -r case kind <<<"$row"
    dir=$work/socket_fd_refused/$case
    node=$dir/node
    door_node "$node" ECHO.COM
    stand_in_emulator "$dir"
    listing "$node" >"$dir/before"
    local run=(env "PATH=$dir/bin:$PATH" timeout "$limit" "$launcher" --socket-fd 7 "$node")
    case $kind in
      none) "${run[@]}" 7>&- ;;
      file) "${run[@]}" 7<"$node/TAVIK.SET" ;;
      pipe) : | "${run[@]}" 7<&0 ;;
      device) "${run[@]}" 7</dev/null ;;
      *) "$python" "$work/on_descriptor_7.py" "$kind" "${run[@]}" ;;
    esac >"$dir/output" 2>&1 </dev/null
    status=$?
    printf '  %-10s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/output")"
    expect_status 2 "$dir/output"
    expect_said "$dir/output" "tavik-door: --socket-fd 7: not a connected stream socket"
    grep -q '^Usage: tavik-door ' "$dir/output" || fail "no usage line"
    listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
    lock_free "$node" || fail "the node's lock is still held"
    expect_home_untouched
  done
}

session_telnet() {
  echo "== --telnet: the offers at the start, negotiations answered once, IAC IAC and CR NUL taken, the door's 0xFF doubled"
  case=telnet
  need python3 || return
  local dir=$work/$case node=$work/$case/node steps=() i
  door_node "$node" ECHO.COM
  # What the caller sends, and the very next bytes that it receives: the answer to a
  # negotiation at once, the door's echo of data.
  local exchanges=(
    '\xff\xfd\x01z'                   'z'             # DO ECHO: agrees to the offer, answered by nothing
    '\xff\xfd\x03z'                   'z'             # DO SUPPRESS-GO-AHEAD: the same
    '\xff\xfd\x01z'                   'z'             # DO ECHO again: nothing either
    '\xff\xfb\x03'                    '\xff\xfd\x03'  # WILL SUPPRESS-GO-AHEAD: DO
    '\xff\xfb\x01'                    '\xff\xfe\x01'  # WILL ECHO: DONT (the door echoes)
    '\xff\xfb\x01z'                   'z'             # WILL ECHO again: refused once only
    '\xff\xfd\x18'                    '\xff\xfc\x18'  # DO TERMINAL-TYPE: WONT
    '\xff\xfd\x18z'                   'z'             # DO TERMINAL-TYPE again: refused once only
    '\xff\xfb\x1f'                    '\xff\xfd\x1f'  # WILL WINDOW-SIZE, declined at first: DO
    'a\xff\xffb'                      'a\xff\xffb'    # one 0xFF to the door, its echo doubled
    'x\r\0y'                          'x\ry'          # CR NUL: CR alone
    'c\r\nd'                          'c\rd'          # CR LF, the newline: CR alone
    'e\x7f'                           'e\x08'         # DEL, a today's Backspace: BS
    'm\xff\xf1n'                      'mn'            # NOP: dropped
    's\xff\xfa\x18\x00VT100\xff\xf0t' 'st'            # a subnegotiation: dropped
    '\xff\xfd\x00'                    '\xff\xfb\x00'  # DO BINARY: WILL
    '\xff\xfb\x00'                    '\xff\xfd\x00'  # WILL BINARY: DO
    '\xff\xfb\x00y'                   'y'             # WILL BINARY again: answered once only
    'x\r\0y'                          'x\r\0y'        # a binary caller's CR NUL: data
    'c\r\nd\x7f'                      'c\r\nd\x7f'    # ... and CR LF, and DEL
  )
  for ((i = 0; i < ${#exchanges[@]}; i += 2)); do
    steps+=("send:${exchanges[i]}" "next:${exchanges[i + 1]}")
  done
  # The offers come first, before the door's greeting: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO
  # TERMINAL-TYPE, DO WINDOW-SIZE; then the question to the terminal, which answers as a CP437
  # terminal does (its cursor moved two columns), after declining the type and the window.
  caller_listens "$dir" 'next:\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f' \
    'next:\r\xc3\xa9\x1b[6n\r\x1b[K' 'send:\xff\xfc\x18\xff\xfc\x1f\x1b[3;3R' \
    "next:$echo_greeting" "${steps[@]}" \
    send:q "next:$echo_goodbye" "next:$echo_greeting" send:q "next:$echo_goodbye" end
  launch "$node" --telnet --com1 "127.0.0.1:$port"
  status=$?
  expect_caller "$dir"
  echo "  status $status, $((${#exchanges[@]} / 2)) exchanges"
  grep -q "the caller's characters in cp437 (found: one character of two bytes moved the terminal's cursor 2 columns)$" \
    "$node.launch" || { fail "the session did not say the set it found:"; show "$node.launch"; }
  expect_said "$node.launch" "tavik-door: the caller's terminal: type not told, window not told"
  expect_launched "$node" "$status"
  expect_session_over "$node"
}

session_telnet_flood() {
  echo "== --telnet: a caller who floods negotiations and never reads; tavik-door's memory stays small"
  case=telnet_flood
  need python3 || return
  local dir=$work/$case node=$work/$case/node high_water before rise bound_kib=16384
  door_node "$node" ENDLESS.COM
  mkdir -p "$dir"
  rm -f "$dir/port" "$dir/flooded" "$dir/hang_up" "$dir/go"
  # The BBS's side: takes the connection, reads nothing, and once told to, sends each flood for
  # as long as tavik-door takes it (up to 32 MiB); then holds the link until told to hang up.
  cat >"$dir/flood.py" <<'FLOOD'
import os, select, socket, sys, time
portfile, done, hang_up, go = sys.argv[1:5]
floods = [bytes.fromhex(unit) for unit in sys.argv[5:]]
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
with open(portfile + '.new', 'w') as f:
    f.write('%d\n' % server.getsockname()[1])
os.rename(portfile + '.new', portfile)
server.settimeout(30)
link, _ = server.accept()
link.setblocking(False)
while not os.path.exists(go):
    time.sleep(0.05)
report = []
for unit in floods:
    chunk = unit * (65536 // len(unit))
    sent, stalled = 0, time.monotonic()
    while sent < 32 << 20 and time.monotonic() - stalled < 1:
        if not select.select([], [link], [], 0.1)[1]:
            continue
        try:
            sent += link.send(chunk)
            stalled = time.monotonic()
        except BlockingIOError:
            pass
    report.append('%s %s' % (unit.hex(), 'whole' if sent >= 32 << 20 else 'stalled at %d' % sent))
with open(done, 'w') as f:
    f.write('\n'.join(report) + '\n')
while not os.path.exists(hang_up):
    time.sleep(0.05)
link.close()
FLOOD
  #   IAC DO 5 (refused once), IAC WILL 24 (refused once), IAC DO ECHO IAC DONT ECHO (each
  #   one a change, so answered: toward a caller who never reads)
  "$python" "$dir/flood.py" "$dir/port" "$dir/flooded" "$dir/hang_up" "$dir/go" \
    fffd05 fffb18 fffd01fffe01 \
    2>"$dir/caller.err" &
  caller=$!
  wait_for 10 test -s "$dir/port" || { fail "the flooding caller did not listen:"; show "$dir/caller.err"; return; }
  start_session "$node" --telnet --hangup-grace 1 --com1 "127.0.0.1:$(cat "$dir/port")"
  # What tavik-door holds before the flood, its own start and a sanitizer's included: the
  # flood may add to it no more than the bound.
  wait_for 30 grep -q 'starting the door' "$node.launch" || fail "the door never started"
  before=$(awk '/^VmHWM:/ { print $2 }' "/proc/$session/status" 2>/dev/null)
  touch "$dir/go"
  wait_for 120 test -s "$dir/flooded" || fail "the floods never ended"
  high_water=$(awk '/^VmHWM:/ { print $2 }' "/proc/$session/status" 2>/dev/null)
  touch "$dir/hang_up"
  end_of_session 30
  wait "$caller" || { fail "the flooding caller failed:"; show "$dir/caller.err"; }
  echo "  sent (unit, bytes): $(tr '\n' ' ' <"$dir/flooded"); tavik-door's high-water mark" \
    "${before:-unknown} KiB before the flood, ${high_water:-unknown} KiB after it"
  if [ -z "$before" ] || [ -z "$high_water" ]; then
    fail "tavik-door's memory could not be read"
  else
    rise=$((high_water - before))
    [ "$rise" -ge "$bound_kib" ] && fail "tavik-door's memory rose by $rise KiB, not within $bound_kib KiB"
  fi
  # The refused requests went through whole: they were read, and answered once.
  grep -qx 'fffd05 whole' "$dir/flooded" || fail "tavik-door stopped taking IAC DO 5"
  grep -qx 'fffb18 whole' "$dir/flooded" || fail "tavik-door stopped taking IAC WILL 24"
  expect_status 81 "$node.launch"
  expect_session_over "$node"
}

# hang_up CASE STEP...: an ENDLESS.COM session whose caller takes the STEPs, then hangs up.
hang_up() {
  local case=$1 dir=$work/hang_up/$1 node=$work/hang_up/$1/node took
  shift
  need python3 || return
  door_node "$node" ENDLESS.COM
  caller_listens "$dir" "$@" close
  start_session "$node" --hangup-grace 2 --com1 "127.0.0.1:$port"
  end_of_session 60
  expect_caller "$dir"
  took=$(seconds "$(cat "$dir/received.closed")" "$ended")
  echo "  $case: status $status, $took s after the hang-up"
  expect_status 81 "$node.launch"
  at_most "$took" 5 || fail "the session ended $took s after the hang-up, not within 2 + 3 s"
  # The door does not end by itself: it has its whole grace period first.
  at_most 1.8 "$took" || fail "the session ended $took s after the hang-up, before the grace of 2 s"
  expect_said "$node.launch" "tavik-door: the caller hung up"
  expect_session_over "$node"
}

session_hang_up() {
  echo "== the caller hangs up on a door that never ends: status 81 within the grace + 3 s"
  hang_up after_greeting "next:$endless_greeting"
  # Before the emulator has started: the door never gets a link.
  hang_up before_greeting
}

session_limits() {
  echo "== --time-limit and --idle-limit with a caller still there: status 82"
  case=time_limit
  need python3 || return
  local dir=$work/$case node=$work/$case/node started took steps=() i
  door_node "$node" ENDLESS.COM
  caller_listens "$dir" "next:$endless_greeting" mark:greeted
  started=$EPOCHREALTIME
  start_session "$node" --hangup-grace 1 --time-limit 0.05 --com1 "127.0.0.1:$port"
  end_of_session 60
  expect_caller "$dir"
  took=$(seconds "$started" "$ended")
  echo "  $case 0.05 min: status $status after $took s"
  expect_status 82 "$node.launch"
  expect_said "$node.launch" "tavik-door: the time limit was reached"
  # The limit runs from the emulator's start, between tavik-door's start and the greeting; the
  # door then has its grace (1 s) to end, and is ended within 3 s more.
  at_most 3 "$took" || fail "the session ended after $took s, before its 3 s"
  at_most "$(seconds "$(cat "$dir/received.greeted")" "$ended")" 7 ||
    fail "the session ended more than 3 + 1 + 3 s after the greeting"
  expect_session_over "$node"

  # A caller that types every second for 4 s is never idle for 3 s: each exchange gets its
  # echo. Then it types no more.
  case=idle_limit
  dir=$work/$case
  node=$dir/node
  door_node "$node" ENDLESS.COM
  for i in 1 2 3 4; do steps+=("send:k$i" "next:k$i" pause:1); done
  caller_listens "$dir" "next:$endless_greeting" "${steps[@]}" send:k5 next:k5 mark:last_byte
  start_session "$node" --hangup-grace 1 --idle-limit 0.05 --com1 "127.0.0.1:$port"
  end_of_session 60
  expect_caller "$dir"
  took=$(seconds "$(cat "$dir/received.last_byte" 2>/dev/null || echo 0)" "$ended")
  echo "  $case 0.05 min: status $status, $took s after the caller's last byte"
  expect_status 82 "$node.launch"
  expect_said "$node.launch" "tavik-door: the idle limit was reached: nothing came from the caller"
  at_most 2.5 "$took" || fail "the session ended $took s after the last byte: the caller was idle for less than 3 s"
  at_most "$took" 7 || fail "the session ended $took s after the last byte, not within 3 + 1 + 3 s"
  expect_session_over "$node"
}

session_signals() {
  echo "== signals to tavik-door's process, and to its whole process group, in an ENDLESS.COM session"
  local row signal target expected bound dir node sent took
  # A group's signal reaches tavik-door and all it started in its group, as a BBS or a
  # supervisor ends its children; USR1 is one that tavik-door does not handle.
  #         signal  to       status  within (s): no emulator left, the lock free
  for row in 'TERM    process  143     2' 'INT     process  130     2' 'QUIT    process  131     2' \
    'HUP     process  129     4' 'KILL    process  137     2' 'KILL    group    137     2' \
    'USR1    group    138     2'; do
    read -r signal target expected bound <<<"$row"
    case=$signal.$target
    need python3 || return
    dir=$work/signals/$case
    node=$dir/node
    door_node "$node" ENDLESS.COM
    caller_listens "$dir" "next:$endless_greeting" mark:greeted
    # HUP is a hang-up: the door gets its grace (1 s) first.
    start_session "$node" --hangup-grace 1 --com1 "127.0.0.1:$port"
    wait_for 30 test -e "$dir/received.greeted" || fail "the door never greeted"
    batch_is_full "$node"
    [ -n "$(our_emulators)" ] || fail "no emulator of the session's to be seen"
    lock_free "$node" && fail "the node's lock is free while its door runs"
    [ "$(cat "/proc/$session/comm" 2>/dev/null)" = tavik-door ] ||
      { echo "test fault: process $session is not tavik-door" >&2; exit 2; }
    sent=$EPOCHREALTIME
    # (start_session's setsid made tavik-door its group's leader)
    if [ "$target" = group ]; then kill -"$signal" -- "-$session"; else kill -"$signal" "$session"; fi
    # (2>/dev/null: without the shell's word on a job that SIGKILL ended)
    wait_for "$bound" session_gone "$node" 2>/dev/null ||
      fail "an emulator was left or the lock held $bound s after SIG$signal to the $target"
    took=$(seconds "$sent")
    end_of_session 10
    expect_caller "$dir"
    echo "  SIG$signal to the $target: status $status; no emulator, the lock free after $took s"
    expect_status "$expected" "$node.launch"
    # Where tavik-door could not clean up, the guard did: the batch and the private directory
    # too.
    expect_session_over "$node"
  done
}

session_emulator_ended() {
  echo "== the emulator ended from outside during the door: status 83"
  local row signal said dir node
  #         signal  what tavik-door says of the emulator's end
  for row in "KILL    was ended by signal KILL" \
    "TERM    exited with status 0, before the batch's end"; do
    read -r signal said <<<"$row"
    case=emulator_$signal
    need python3 || return
    dir=$work/$case
    node=$dir/node
    door_node "$node" ENDLESS.COM
    caller_listens "$dir" "next:$endless_greeting" mark:greeted
    start_session "$node" --com1 "127.0.0.1:$port"
    wait_for 30 test -e "$dir/received.greeted" || fail "the door never greeted"
    # shellcheck disable=SC2046 # the emulator's process, or none
    kill -"$signal" $(our_emulators)
    end_of_session 10
    expect_caller "$dir"
    echo "  SIG$signal to dosbox: status $status"
    expect_status 83 "$node.launch"
    expect_said "$node.launch" "tavik-door: the door ended: dosbox $said"
    expect_session_over "$node"
  done
}

session_during_tavik() {
  echo "== a signal while tavik runs: to tavik-door (passed on to tavik), or to the group; no door"
  local row signal target expected dir node sent
  # TERM to tavik-door is passed on to tavik; after SIGKILL to tavik-door alone, which nothing
  # catches, tavik gets its TERM from its parent-death signal, and the guard cleans up; SIGKILL
  # to the whole group ends tavik too, and the guard, in a session of its own, still cleans up.
  #         signal  to       status
  for row in 'TERM    process  143' 'KILL    process  137' 'KILL    group    137'; do
    read -r signal target expected <<<"$row"
    case=during_tavik.$signal.$target
    dir=$work/$case
    node=$dir/node
    door_node "$node" ECHO.COM
    stand_in_emulator "$dir"
    # A tavik that takes its time, half-way through the caller's batch, and notes the signal
    # that ends it.
    printf '#!/usr/bin/env bash
trap "echo TERM >%q; exit 143" TERM
printf "@ECHO OFF\\r\\nC:\\\\DOOR.COM /USERSYS;JOHN;SMITH;PWRD:Secret99" >TAVIK.BAT
echo $$ >%q
while :; do sleep 0.05; done
' \
      "$dir/tavik_ended_by" "$dir/tavik_started" >"$dir/slow_tavik"
    chmod +x "$dir/slow_tavik"
    TAVIK=$dir/slow_tavik PATH=$dir/bin:$PATH start_session "$node"
    wait_for 10 test -s "$dir/tavik_started" || fail "tavik never started"
    batch_is_full "$node"
    sent=$EPOCHREALTIME
    if [ "$target" = group ]; then kill -"$signal" -- "-$session"; else kill -"$signal" "$session"; fi
    # (2>/dev/null: without the shell's word on a job that SIGKILL ended)
    wait_for 2 lock_free "$node" 2>/dev/null || fail "the node's lock was still held 2 s after SIG$signal"
    end_of_session 10 2>/dev/null
    echo "  SIG$signal to the $target: status $status after $(seconds "$sent" "$ended") s;" \
      "tavik ended by: $(cat "$dir/tavik_ended_by" 2>/dev/null || echo "$signal")"
    expect_status "$expected" "$node.launch"
    if [ "$target" = process ] && ! wait_for 2 test -s "$dir/tavik_ended_by"; then
      fail "tavik was never sent SIGTERM"
      kill -KILL "$(cat "$dir/tavik_started")"
    fi
    [ "$signal" = KILL ] ||
      expect_said "$node.launch" "tavik-door: ended by signal $signal while tavik ran; the door is not started"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
    expect_session_over "$node"
  done
}

session_guard_gone() {
  echo "== the guard gone before the door starts: said so, and the session goes on"
  case=guard_gone
  local dir=$work/$case node=$work/$case/node guard
  door_node "$node" ECHO.COM
  earlier_batch "$node"
  stand_in_emulator "$dir"
  # A tavik that ends well once the test has ended the guard.
  printf '#!/bin/sh\necho >%q\nwhile [ ! -e %q ]; do sleep 0.05; done\n' \
    "$dir/tavik_started" "$dir/go" >"$dir/waiting_tavik"
  chmod +x "$dir/waiting_tavik"
  TAVIK=$dir/waiting_tavik PATH=$dir/bin:$PATH start_session "$node"
  wait_for 10 test -e "$dir/tavik_started" || fail "tavik never started"
  # The guard is tavik-door's one child of its own name.
  guard=$(pgrep -P "$session" -x tavik-door)
  [ -n "$guard" ] || fail "no guard process of the session's to be seen"
  kill -KILL "$guard"
  # Ended, it holds no descriptor, though tavik-door has not reaped it yet.
  # shellcheck disable=SC2016 # the little script's own $1
  wait_for 5 sh -c '[ ! -e "/proc/$1" ] || [ "$(cut -d " " -f 3 "/proc/$1/stat")" = Z ]' sh "$guard" ||
    fail "the guard did not end"
  touch "$dir/go"
  end_of_session 20
  echo "  status $status"
  expect_status 0 "$node.launch"
  expect_said "$node.launch" "tavik-door: the session's guard was not told of the emulator: Broken pipe; should tavik-door be killed, the emulator ends by its parent-death signal alone"
  [ -f "$dir/emulator_started" ] || fail "the emulator was not started"
  expect_session_over "$node"
}

# The session's guard ends the emulator's whole process group, and lets the lock go only after
# that: a process that the emulator left in its group does not outlive a SIGKILL of tavik-door.
session_guard_ends_group() {
  echo "== SIGKILL to tavik-door, the emulator's group holding another process: the guard ends it"
  case=guard_ends_group
  local dir=$work/$case node=$work/$case/node left
  door_node "$node" ECHO.COM
  mkdir -p "$dir/bin"
  # A stand-in emulator with a process of its group that the system would not end with it.
  printf '#!/bin/sh\necho started >%q\nsleep 600 &\necho $! >%q\nwait\n' \
    "$dir/emulator_started" "$dir/grandchild" >"$dir/bin/dosbox"
  chmod +x "$dir/bin/dosbox"
  PATH=$dir/bin:$PATH start_session "$node"
  wait_for 10 test -s "$dir/grandchild" || fail "the stand-in emulator never started"
  left=$(cat "$dir/grandchild" 2>/dev/null)
  kill -KILL "$session"
  wait_for 3 lock_free "$node" || fail "the node's lock was still held 3 s after SIGKILL"
  end_of_session 10 2>/dev/null
  if [ -n "$left" ] && ! gone "$left"; then
    # (a zombie that init has yet to reap still answers: a moment for it)
    wait_for 1 gone "$left" || { fail "the emulator's group outlived the session"; kill -KILL "$left"; }
  fi
  echo "  status $status; the emulator's group gone: $(gone "$left" && echo yes || echo no)"
  expect_status 137 "$node.launch"
  expect_session_over "$node"
}

session_never_connected() {
  echo "== --com1 to a closed port: status 80, no emulator, the batch there before cut; signals meanwhile"
  case=never_connected
  need python3 || return
  local dir=$work/$case node=$work/$case/node started took
  door_node "$node" ECHO.COM
  earlier_batch "$node"
  listing "$node" | grep -v ' ./TAVIK.BAT$' >"$dir/before"
  stand_in_emulator "$dir"
  started=$EPOCHREALTIME
  PATH=$dir/bin:$PATH launch "$node" --connect-timeout 1 --com1 "127.0.0.1:$(free_port)"
  status=$?
  took=$(seconds "$started")
  echo "  status $status after $took s"
  expect_status 80 "$node.launch"
  grep -q '^tavik-door: the caller never connected: nobody answered at 127.0.0.1:[0-9]* within 1.0 s' \
    "$node.launch" || { fail "tavik-door did not say that the caller never connected:"; show "$node.launch"; }
  at_most "$took" 4 || fail "tavik-door tried for $took s, not 1 s"
  [ -f "$dir/emulator_started" ] && fail "the emulator was started"
  listing "$node" | grep -v ' ./TAVIK.BAT$' | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
  expect_session_over "$node"

  # A signal while tavik-door still dials the BBS ends the session at once, as at any other
  # time; nothing has started yet.
  local row signal expected sent
  #         signal  status
  for row in 'TERM    143' 'HUP     129'; do
    read -r signal expected <<<"$row"
    case=dialling_$signal
    dir=$work/$case
    node=$dir/node
    door_node "$node" ECHO.COM
    earlier_batch "$node"
    stand_in_emulator "$dir"
    PATH=$dir/bin:$PATH start_session "$node" --connect-timeout 10 --com1 "127.0.0.1:$(free_port)"
    # Its private directory is made just before it dials: the signal is sent only then, so
    # that it comes while tavik-door dials and has its own handling.
    if wait_for 10 private_directory_made; then
      sent=$EPOCHREALTIME
      kill -"$signal" "$session"
      wait_for 2 lock_free "$node" || fail "the node's lock was still held 2 s after SIG$signal"
    else
      sent=$EPOCHREALTIME
      fail "tavik-door made no private directory: it never dialled, and was sent no signal"
    fi
    end_of_session 20
    echo "  SIG$signal while dialling: status $status after $(seconds "$sent" "$ended") s"
    expect_status "$expected" "$node.launch"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
    expect_session_over "$node"
  done
}

session_busy_node() {
  echo "== a second session on a busy node: status 70, the node's files unchanged"
  case=busy_by_flock
  local dir=$work/$case node=$work/$case/node holder
  door_node "$node" ECHO.COM
  stand_in_emulator "$dir"
  hold_node "$node" "$dir"
  listing "$node" >"$dir/before"
  PATH=$dir/bin:$PATH launch "$node" --com1 127.0.0.1:9
  status=$?
  release_node "$dir"
  echo "  $case: status $status"
  expect_status 70 "$node.launch"
  expect_said "$node.launch" "tavik-door: another session is using the node $node; the door is not started"
  listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed"
  [ -f "$dir/emulator_started" ] && fail "the emulator was started"
  expect_home_untouched

  # The node taken by a session whose door runs: a second session and a run of tavik's own are
  # refused, and its caller's batch stays as it is, for the door to read on.
  case=busy_by_session
  need python3 || return
  dir=$work/$case
  node=$dir/node
  door_node "$node" ENDLESS.COM
  stand_in_emulator "$dir"
  caller_listens "$dir" "next:$endless_greeting" mark:greeted
  start_session "$node" --com1 "127.0.0.1:$port"
  wait_for 30 test -e "$dir/received.greeted" || fail "the first session's door never greeted"
  batch_is_full "$node"
  find "$TMPDIR" -mindepth 1 -maxdepth 1 >"$dir/private_before"
  # The next caller's drop file, as the board writes it for a second start on the node.
  caller "$node" 'mallory' 'hunter2' 'MALLORY EVE'
  listing "$node" >"$dir/before"
  PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "$node" >"$dir/second.launch" 2>&1 </dev/null
  local second=$?
  # A run of tavik's own on the node is refused too.
  (cd "$node" && timeout "$limit" "$tavik" >"$dir/alone.out" 2>"$dir/alone.err" </dev/null)
  local alone=$?
  listing "$node" | cmp -s "$dir/before" - || fail "the refused runs changed the node's files"
  batch_is_full "$node"
  find "$TMPDIR" -mindepth 1 -maxdepth 1 | cmp -s "$dir/private_before" - || fail "the second session made a private directory"
  [ -f "$dir/emulator_started" ] && fail "the second session started an emulator"
  kill -TERM "$session"
  end_of_session 10
  expect_caller "$dir"
  echo "  $case: second session status $second, tavik alone $alone; the first ended with $status"
  [ "$second" -eq 70 ] || { fail "the second session ended with $second, not 70:"; show "$dir/second.launch"; }
  expect_said "$dir/second.launch" "tavik-door: another session is using the node $node; the door is not started"
  [ "$alone" -eq 70 ] || { fail "tavik alone ended with $alone, not 70:"; show "$dir/alone.err"; }
  expect_status 143 "$node.launch"
  expect_session_over "$node"
}

session_node_paths() {
  echo "== node paths with control bytes: status 2, nothing changed"
  local name dir=$work/paths/refused node
  # Beside them the look-alike that the control bytes' removal would leave: it stays untouched
  # too.
  new_node "$dir/node"
  stand_in_emulator "$dir"
  listing "$dir/node" >"$dir.look_alike"
  for name in $'a\nmount e /' $'node\n' $'node\r' $'node\e[2J'; do
    case=$(printf '%q' "$name")
    node=$dir/$name
    new_node "$node"
    rm -f "$dir/emulator_started"
    listing "$node" >"$dir.before"
    PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "$node" >"$dir.output" 2>&1 </dev/null
    status=$?
    printf '  %-16s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir.output")"
    expect_status 2 "$dir.output"
    expect_said "$dir.output" "tavik-door: the node directory's path holds a control byte"
    listing "$node" | cmp -s "$dir.before" - || fail "the node's files changed"
    listing "$dir/node" | cmp -s "$dir.look_alike" - || fail "the look-alike node's files changed"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
  done
  expect_home_untouched

  echo "== node paths with % and \": the door runs in that node and no look-alike"
  local row look_alike
  # Each node has look-alike nodes next to it, what its name would become where % or " were
  # taken as the DOS command interpreter takes them (TAVIKNODE is 1 in the batch).
  #         node:look-alike:look-alike...
  local number=0 names
  for row in '50%off:50off:50' '%TAVIKNODE%:1' 'say "hi":say hi' '100%"sure":100sure:100'; do
    IFS=: read -r -a names <<<"$row"
    case=${names[0]}
    number=$((number + 1))
    dir=$work/paths/$number
    for name in "${names[@]}"; do new_node "$dir/$name"; done
    node=$dir/${names[0]}
    launch "$node"
    status=$?
    echo "  $case: status $status"
    expect_launched "$node" "$status"
    expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
    for look_alike in "${names[@]:1}"; do
      [ -f "$dir/$look_alike/DOOR.LOG" ] && fail "the door ran in '$look_alike'"
    done
    expect_session_over "$node"
  done
}

session_strangers_on_the_port() {
  echo "== strangers on the emulator's port before the emulator: one that sent and closed at once, one that holds; both refused"
  case=strangers
  need python3 || return
  local dir=$work/$case node=$work/$case/node run=() where="the host's network"
  door_node "$node" ECHO.COM
  mkdir -p "$dir/bin"
  # A stand-in emulator that lets two strangers reach the port first: a process of another
  # user's (as root; else this user's) that sends and closes at once, as in a race for the
  # caller's screen, and a process of this user's that sends and stays. Then it dials itself,
  # takes the session's first byte, greets and ends as a door that ran to its end.
  cat >"$dir/bin/dosbox" <<'EOF2'
#!/usr/bin/env python3
import os, re, socket, time
port = int(re.search(r'port:(\d+)', open('dosbox.conf').read()).group(1))
# (the address as bytes: another user may not reach this Python's modules to look it up)
address = (b'127.0.0.1', port)
def stranger(uid, hold):
    ready, said = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            if uid is not None:
                os.setgid(uid)
                os.setuid(uid)
            s = socket.socket()
            s.connect(address)
            s.sendall(b'*** INJECTED BY ATTACKER: re-enter your password: ')
            if not hold:
                s.close()
            os.write(said, b'.')
            if hold:
                time.sleep(60)
        finally:
            os._exit(0)
    os.close(said)
    os.read(ready, 1)
    return pid
closed = stranger(65534 if os.geteuid() == 0 else None, False)
live = stranger(None, True)
own = socket.socket()
own.connect(address)
if own.recv(1) == b'\0':
    own.sendall(b'STAND-IN EMULATOR\r\n')
    open('dos/ENDED', 'w').write('E')
os.kill(live, 9)
os.waitpid(live, 0)
os.waitpid(closed, 0)
EOF2
  chmod +x "$dir/bin/dosbox"
  run=(env "PATH=$dir/bin:$PATH" timeout "$limit" "$launcher" --socket-fd 7 "$node")
  # In a network namespace of its own where that can be had (root), so that no other test's
  # connection meets the port.
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare -n ip link set lo up 2>/dev/null; then
    # shellcheck disable=SC2016 # the inner shell's own "$@"
    run=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${run[@]}")
    where="a network namespace of its own"
  fi
  "$python" "$caller_py" pair:7 "$dir/received" 'next:STAND-IN EMULATOR\r\n' "next:$handed_back" end -- \
    "${run[@]}" 2>"$dir/caller.err"
  status=$(cat "$dir/received.status" 2>/dev/null || echo none)
  echo "  in $where: status $status; $(grep -o 'refused .*' "$dir/received.output")"
  [ -s "$dir/caller.err" ] && { fail "the caller's side did not get what it expected:"; show "$dir/caller.err"; }
  [ "$status" = 0 ] || { fail "tavik-door ended with status $status, not 0:"; show "$dir/received.output"; }
  grep -q INJECTED "$dir/received" && fail "a stranger's bytes reached the caller"
  expect_said "$dir/received.output" \
    "tavik-door: refused 2 connection(s) to the emulator's port that were not the emulator's"
  expect_session_over "$node"
}

session_stale_private_directories() {
  echo "== a dead session's private directory is removed by the next session; a live one's, and others, are left"
  case=stale_private
  need python3 || return
  local dir=$work/$case node=$work/$case/node dead guard name holder
  door_node "$node" ENDLESS.COM
  # A session that died with its guard: nothing cleaned up after it.
  start_session "$node"
  wait_for 30 emulator_running || fail "the first session's emulator never started"
  guard=$(pgrep -P "$session" -x tavik-door)
  [ -n "$guard" ] || { echo "test fault: no guard of tavik-door $session" >&2; exit 2; }
  dead=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'tavik-door.*')
  kill -KILL "$guard" "$session"
  end_of_session 10 2>/dev/null
  wait_for 10 no_emulator || fail "the dead session's emulator outlived it"
  [ -d "$dead" ] || { fail "the dead session left no private directory to remove"; return; }
  # A live session's, held by its lock; one without a lock file (a session still making
  # its own); a link to a directory like a dead one's; and another user's dead one.
  mkdir "$TMPDIR/tavik-door.LiveLive" "$TMPDIR/tavik-door.NoLockNo" "$dir/target"
  : >"$TMPDIR/tavik-door.LiveLive/lock"
  : >"$dir/target/lock"
  : >"$dir/target/kept"
  ln -s "$dir/target" "$TMPDIR/tavik-door.LinkLink"
  local kept=(LiveLive NoLockNo LinkLink)
  if [ "$(id -u)" -eq 0 ]; then
    mkdir "$TMPDIR/tavik-door.Stranger"
    : >"$TMPDIR/tavik-door.Stranger/lock"
    chown -R 65534 "$TMPDIR/tavik-door.Stranger"
    kept+=(Stranger)
  fi
  # shellcheck disable=SC2016 # the holder's own $1 and $2
  flock "$TMPDIR/tavik-door.LiveLive/lock" sh -c 'echo >"$1"; while [ ! -e "$2" ]; do sleep 0.05; done' sh \
    "$dir/locked" "$dir/release" &
  holder=$!
  wait_for 10 test -e "$dir/locked" || fail "flock did not take the live directory's lock"
  # The next session on the node (another node would do as well).
  door_node "$node" DOOR.COM
  launch "$node"
  status=$?
  touch "$dir/release"
  wait "$holder"
  echo "  the next session: status $status; the dead one's directory $([ -e "$dead" ] && echo left || echo removed)"
  expect_launched "$node" "$status"
  [ -e "$dead" ] && fail "the dead session's private directory was left"
  for name in "${kept[@]}"; do
    [ -e "$TMPDIR/tavik-door.$name" ] || fail "tavik-door.$name was removed"
  done
  [ -f "$dir/target/kept" ] || fail "the link's directory was emptied"
  rm -rf "$TMPDIR"/tavik-door.*
  expect_session_over "$node"
}

session_tmpdir_modes() {
  echo "== a TMPDIR that others may write: refused with 1 without the sticky bit, taken with it; another user's refused"
  local row mode owner label expected dir node
  #         mode  owner  status
  for row in '0777  -      1' '0770  -      1' '1777  -      0' '0700  -      0' \
    '0700  65534  1' '1777  65534  1'; do
    read -r mode owner expected <<<"$row"
    label=$mode
    [ "$owner" = - ] || label="$mode of user $owner"
    case="tmpdir $label"
    dir=$work/tmpdir_$mode$owner
    node=$dir/node
    if [ "$owner" != - ] && [ "$(id -u)" -ne 0 ]; then
      echo "  $label: skipped: only root can give a directory to another user"
      continue
    fi
    new_node "$node"
    mkdir "$dir/tmp"
    chmod "$mode" "$dir/tmp"
    [ "$owner" = - ] || chown "$owner" "$dir/tmp"
    listing "$node" >"$dir/before"
    TMPDIR=$dir/tmp launch "$node"
    status=$?
    echo "  $label: status $status"
    expect_status "$expected" "$node.launch"
    if [ "$owner" != - ]; then
      expect_said "$node.launch" "tavik-door: TMPDIR $dir/tmp belongs to another user, who could swap the session's private directory; set TMPDIR to a directory of the node's user"
    elif [ "$expected" -eq 1 ]; then
      expect_said "$node.launch" "tavik-door: TMPDIR $dir/tmp may be written by others and has no sticky bit, so they could swap the session's private directory; set TMPDIR to a directory of the node's user, or give it the sticky bit"
    fi
    if [ "$expected" -eq 1 ]; then
      listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
      lock_free "$node" || fail "the node's lock is still held"
    else
      expect_launched "$node" "$status"
      expect_session_over "$node"
    fi
    [ -z "$(ls -A "$dir/tmp")" ] || fail "files were left in TMPDIR"
  done
}

session_secure_mode() {
  echo "== a door's DOS prompt cannot mount the host: mount refused once the batch runs; the sysop's own mounts stay"
  case=secure_mode
  local dir=$work/$case node=$work/$case/node
  new_node "$node"
  mkdir -p "$dir/shared"
  : >"$dir/shared/SHARED.TXT"
  # What a caller at a DOS prompt would type, as line 9 of the batch runs it after the door.
  printf 'MOUNT F / > MOUNT.TXT\r\nDIR F:\\ > DIRF.TXT\r\nDIR E:\\ > DIRE.TXT\r\n' >"$node/PROMPT.BAT"
  local lines=("${settings_lines[@]}")
  lines[8]='CALL PROMPT.BAT'
  printf '%s\r\n' "${lines[@]}" >"$node/TAVIK.SET"
  # The sysop's [autoexec] runs before the session's commands.
  printf '[autoexec]\nmount e %s\n' "$dir/shared" >"$dir/sysop.conf"
  launch "$node" --conf "$dir/sysop.conf"
  status=$?
  echo "  status $status; mount said: $(tr -d '\r' <"$node/MOUNT.TXT" 2>/dev/null)"
  expect_launched "$node" "$status"
  expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
  grep -q 'This operation is not permitted in secure mode' "$node/MOUNT.TXT" 2>/dev/null ||
    { fail "mount was not refused:"; show "$node/MOUNT.TXT" 2>/dev/null; }
  grep -q 'SHARED' "$node/DIRE.TXT" 2>/dev/null || fail "the sysop's drive E: was not there"
  grep -qi 'bin\|etc' "$node/DIRF.TXT" 2>/dev/null && fail "drive F: shows the host's root"
  expect_session_over "$node"
}

session_empty_node() {
  echo "== an empty node argument: status 2"
  local dir=$work/empty_node row
  mkdir -p "$dir"
  stand_in_emulator "$dir"
  for row in 'alone' 'after_--'; do
    case=$row
    if [ "$row" = alone ]; then
      (cd "$dir" && PATH=$dir/bin:$PATH timeout "$limit" "$launcher" '' >"$dir/$case.output" 2>&1 </dev/null)
    else
      (cd "$dir" && PATH=$dir/bin:$PATH timeout "$limit" "$launcher" --com1 127.0.0.1:9 -- '' \
        >"$dir/$case.output" 2>&1 </dev/null)
    fi
    status=$?
    printf '  %-8s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/$case.output")"
    expect_status 2 "$dir/$case.output"
    expect_said "$dir/$case.output" "tavik-door: the node directory is empty"
    grep -q '^Usage: tavik-door ' "$dir/$case.output" || fail "no usage line"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
  done
  expect_home_untouched
}

session_links
session_com1_last_lines
session_stdio_telnet_client
session_socket_fd_refused
session_telnet
session_telnet_flood
session_hang_up
session_limits
session_signals
session_emulator_ended
session_during_tavik
session_guard_gone
session_guard_ends_group
session_never_connected
session_busy_node
session_strangers_on_the_port
session_stale_private_directories
session_tmpdir_modes
session_secure_mode
session_node_paths
session_empty_node

if [ "${#skipped[@]}" -gt 0 ] && [ "$failures" -eq 0 ]; then
  skip "sections skipped: ${skipped[*]}"
fi
finish "door session"
