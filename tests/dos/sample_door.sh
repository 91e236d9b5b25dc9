#!/usr/bin/env bash
# The sample node as the package installs it, with its demo door, DEMO.COM, for a caller on
# this machine: through tavik-door --com1 to a test listener, and through the README's whole
# path, tavik-door --listen with a real telnet client in tmux. Each time the door greets the
# caller by the first name on its command line in a frame of box lines, sends back what the
# caller types, and says goodbye on q. Through --com1 the frame is checked byte for byte, with
# the character set it names from the CHARSET that the batch gives it, and a first name as
# long as the drop file holds.
#   sample_door.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR TAVIK_DOOR_BINARY DOORS_DIR BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
caller_py=$(readlink -m "$(dirname "$0")/caller.py")
build=$(readlink -m "$6")
for tool in python3 tmux telnet flock iconv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-packages.sh test installs it)"
done

# The package's files, installed as cmake --install lays them out under /usr.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "test fault: install failed"; exit 2; }
sample=$prefix/share/doc/tavik/examples/node
[ -f "$sample/DEMO.COM" ] || { fail "the installed sample node has no DEMO.COM"; finish "sample door"; }
grep -qx $'DEMO\r' <(sed -n 8p "$sample/TAVIK.SET") || fail "the sample's settings line 8 does not name DEMO"
export PATH=$prefix/bin:$PATH
unset TAVIK
greeting='HELLO, JOHN! THIS IS THE TAVIK DEMO DOOR.'
goodbye='GOODBYE, JOHN. BACK TO THE BOARD.'
keys='TYPE AWAY AND SEE IT COME BACK; Q SAYS GOODBYE.'  # the greeting's last line

# framed FILE: the lines of the frame in the door's bytes in FILE, as UTF-8 text.
framed() { iconv -f CP437 -t UTF-8 "$1" | tr -d '\r' | sed -n '/^╔/,/^╚/p'; }

echo "== the demo door through tavik-door --com1: its frame, and the character set it names"
# tavik-door's CHARSET for --com1 is CP437; the batch's SET lines (settings lines 1 to 6) come
# after tavik-door's own variables, so they give the door the CHARSET that the other rows want
# (- keeps the sample's line). The door names CP437 or UTF-8, and no other.
#          case       first name       settings line 1   line 2          what the frame names
for row in "sample    JOHN             -                 -               CP437" \
  "utf8      JOHN             XCHARSET=CP437    CHARSET=UTF-8   UTF-8" \
  "long_name BARTHOLOMEUSJAN  CHARSET=CP437     TAVIKNODE=1     CP437" \
  "unknown   JOHN             CHARSET=KOI8-R    TAVIKNODE=1     -" \
  "cleared   JOHN             CHARSET=          TAVIKNODE=1     -"; do
  read -r case name line1 line2 named <<<"$row"
  node=$work/$case/node
  mkdir -p "$work/$case"
  cp -r "$sample" "$node"
  caller "$node" "$name" Secret99 "$name SMITH"
  [ "$line1" = - ] || { printf '%s\r\n' "$line1" "$line2"; tail -n +3 "$sample/TAVIK.SET"; } >"$node/TAVIK.SET"
  # A BBS's side of the caller (tests/dos/caller.py): it listens, has tavik-door connect to
  # it, and then types as a caller does, each line once the door has answered the last.
  # shellcheck disable=SC2016 # the command's own $1 and $2
  python3 "$caller_py" "listen:$work/$case/port" "$work/$case/seen" 'until:Q SAYS GOODBYE.\r\n' \
    'send:zebra42\r' 'until:zebra42\r\n' send:q 'until:BACK TO THE BOARD.\r\n' -- \
    sh -c 'exec tavik-door --com1 "127.0.0.1:$(cat "$1")" "$2"' sh "$work/$case/port" "$node" \
    2>"$work/$case/caller.err"
  status=$(cat "$work/$case/seen.status" 2>/dev/null)
  echo "  $case: status ${status:-none}"
  [ "$status" = 0 ] ||
    { fail "the session did not end with 0:"; show "$work/$case/caller.err" "$work/$case/seen.output"; continue; }
  lines=("HELLO, $name! THIS IS THE TAVIK DEMO DOOR.")
  [ "$named" = - ] || lines+=("CHARACTER SET: $named")
  demo_frame "${lines[@]}" >"$work/$case/frame"
  framed "$work/$case/seen" | cmp -s "$work/$case/frame" - ||
    { fail "the door did not frame its greeting as expected:"; framed "$work/$case/seen" | show; }
  for line in "$keys" 'zebra42' "GOODBYE, $name. BACK TO THE BOARD."; do
    grep -qaF "$line" "$work/$case/seen" 2>/dev/null || fail "the caller did not see: $line"
  done
  [ ! -s "$node/TAVIK.BAT" ] || fail "the session left the password in TAVIK.BAT"
done

echo "== the README's whole path: tavik-door --listen, with a real telnet client in tmux as the caller"
case=telnet
node=$work/$case/node
mkdir -p "$work/$case"
cp -r "$sample" "$node"
# tavik-door says when it listens, and ends at once when the port is taken: then another is
# tried.
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  try=$(some_port)
  tavik-door --listen "$try" "$node" >/dev/null 2>"$work/$case/door.err" </dev/null &
  door=$!
  wait_for 10 said_or_gone 'waiting for a telnet caller' "$work/$case/door.err" "$door"
  if kill -0 "$door" 2>/dev/null; then
    port=$try
    break
  fi
  wait "$door" 2>/dev/null
done
server=sample_door_$$
# A today's terminal: UTF-8, on which tavik-door finds that it draws the door's code page 437
# only translated, and the frame is then drawn whole.
LC_ALL=C.UTF-8 tmux -u -L "$server" -f /dev/null new-session -d -x 100 -y 30 \
  "telnet localhost $port; echo TELNET ENDED; sleep 60"
pane() { LC_ALL=C.UTF-8 tmux -u -L "$server" capture-pane -p -J; }
shows() { pane | grep -qF "$1"; }
wait_for 30 shows "$keys" || { fail "the greeting never showed:"; pane | show; }
demo_frame "$greeting" 'CHARACTER SET: UTF-8' >"$work/$case/frame"
pane | sed -n '/^╔/,/^╚/p' | cmp -s "$work/$case/frame" - ||
  { fail "the frame was not drawn whole on the UTF-8 terminal, naming UTF-8:"; pane | show; }
# The door echoes and the client sends each key at once: no Enter, and one copy on the screen.
tmux -L "$server" send-keys -l 'zebra42'
wait_for 20 shows 'zebra42' || { fail "the door's echo never showed:"; pane | show; }
tmux -L "$server" send-keys -l 'q'
wait_for 20 shows "$goodbye" || { fail "the goodbye never showed after q:"; pane | show; }
[ "$(pane | grep -oF 'zebra42' | wc -l)" -eq 1 ] || { fail "the typing showed more than once:"; pane | show; }
wait_for 20 shows 'TELNET ENDED' || { fail "the session did not end the caller's connection:"; pane | show; }
echo "  the pane:"; pane | grep -v '^$' | show
tmux -L "$server" kill-server 2>/dev/null
door_gone() { ! kill -0 "$door" 2>/dev/null; }
wait_for 10 door_gone || kill "$door"
wait "$door"
status=$?
echo "  status $status"
[ "$status" -eq 0 ] || { fail "tavik-door ended with status $status, not 0:"; show "$work/$case/door.err"; }
grep -qF "the caller's characters in utf-8 (found: " "$work/$case/door.err" ||
  { fail "tavik-door did not say that it found the caller's terminal UTF-8:"; show "$work/$case/door.err"; }
wait_for 10 flock -n -x "$node" true || fail "the node is still locked after the session"
[ ! -s "$node/TAVIK.BAT" ] || fail "the session left the password in TAVIK.BAT"

finish "sample door"
