#!/usr/bin/env bash
# The caller's link: tavik-door --com1 connects to a TCP port where the BBS listens, here a
# socat listener of the test's own on the loopback address, and relays DOSBox's COM1 there. The
# door greets the caller there; a failed run starts no door. Then tavik-door's own ways to
# fail: options it refuses, a missing tavik or emulator, an emulator that fails, and the
# sysop's --conf.
#   caller_link.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER
source "$(dirname "$0")/door_node.sh"
command -v socat >/dev/null || skip "socat is not installed (.ci/run installs it): the caller's link needs a listener"

# What DOOR.COM sends down COM1 each time it starts.
greeting=$'TAVIK TEST DOOR: HELLO, CALLER\r\n'

# listen DIR: a listener on a free loopback port that writes what one connection sends to
# DIR/received and notes in DIR/listener.log whether a connection came; sets listener (its
# process) and port.
listen() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    socat -d -d -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "OPEN:$1/received,creat,trunc" \
      2>"$1/listener.log" &
    listener=$!
    # socat says it listens once its socket is bound, and ends at once if the port is taken.
    for _ in $(seq 50); do
      grep -q 'listening on' "$1/listener.log" && return 0
      kill -0 "$listener" 2>/dev/null || break
      sleep 0.1
    done
    kill "$listener" 2>/dev/null
    wait "$listener" 2>/dev/null
  done
  echo "test fault: no free port for the listener:" >&2
  cat "$1/listener.log" >&2
  exit 2
}

# end_listener: waits a little for the listener to end by itself (after a connection closed),
# then stops it.
end_listener() {
  for _ in $(seq 50); do
    kill -0 "$listener" 2>/dev/null || break
    sleep 0.1
  done
  kill "$listener" 2>/dev/null
  wait "$listener" 2>/dev/null
}

echo "== the door greets the caller on COM1, through tavik-door --com1"
case=greeting
node=$work/$case/node
new_node "$node"
listen "$work/$case"
launch "$node" --com1 "127.0.0.1:$port"
status=$?
end_listener
echo "  tavik-door --com1 127.0.0.1:$port: status $status, $(wc -c <"$node.launch") bytes of output," \
  "$(wc -c <"$work/$case/received" 2>/dev/null || echo 0) bytes received"
expect_launched "$node" "$status"
grep -qx "tavik-door: the caller is connected: 127.0.0.1:$port" "$node.launch" ||
  { fail "tavik-door did not name the caller's link:"; show "$node.launch"; }
# The door starts twice (line 7 and line 9 of the batch), and greets each time.
printf '%s%s' "$greeting" "$greeting" | cmp -s - "$work/$case/received" ||
  { fail "the listener did not receive the door's greeting twice:"; od -c "$work/$case/received" | show
    show "$work/$case/listener.log"; }
expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
# tavik's progress lines and the session's own: DOSBox's output stays in its log.
[ "$(wc -c <"$node.launch")" -lt 2048 ] ||
  { fail "tavik-door wrote $(wc -c <"$node.launch") bytes, not under 2 KB:"; head -c 2048 "$node.launch" | show; }
expect_home_untouched

echo "== a failed run starts no door: the caller's link closes with nothing sent"
case=failed_run
node=$work/$case/node
new_node "$node"
rm "$node/TAVIK.SET"
listen "$work/$case"
launch "$node" --com1 "127.0.0.1:$port"
status=$?
end_listener
echo "  settings missing, tavik-door --com1: status $status"
[ "$status" -eq 53 ] || { fail "tavik-door ended with status $status, not 53:"; show "$node.launch"; }
[ -s "$work/$case/received" ] && { fail "the caller was sent bytes:"; od -c "$work/$case/received" | show; }
[ -f "$node/DOOR.LOG" ] && fail "the door ran"
grep -q 'starting the door' "$node.launch" && { fail "tavik-door said it started the door:"; show "$node.launch"; }
expect_home_untouched

# A BBS that ends the door while tavik-door still waits for its port gets the signal's status
# at once, and nothing is started.
echo "== SIGTERM while --com1 still tries a port where nobody listens"
case=signal_while_connecting
dir=$work/$case
node=$dir/node
new_node "$node"
stand_in_emulator "$dir"
cp "$examples/node/TAVIK.SET" "$node/TAVIK.BAT"
PATH=$dir/bin:$PATH "$launcher" --com1 127.0.0.1:1 --connect-timeout 60 "$node" >"$node.launch" 2>&1 </dev/null &
session=$!
for _ in $(seq 100); do grep -q "caller's link --com1" "$node.launch" && break; sleep 0.05; done
kill -TERM "$session"
wait "$session"
status=$?
echo "  tavik-door --com1 to a closed port, SIGTERM: status $status"
[ "$status" -eq 143 ] || { fail "tavik-door ended with status $status, not 143:"; show "$node.launch"; }
[ -f "$dir/emulator_started" ] && fail "the emulator was started"
[ -s "$node/TAVIK.BAT" ] && fail "the batch that was there before is not cut"
expect_home_untouched

# Refused before tavik runs: the node's files stay as they were, and no emulator starts (a
# stand-in dosbox first in PATH tells).
echo "== options that tavik-door refuses: status 2, tavik not run, nothing started"
refused_launch() {
  case=$1
  shift
  local dir=$work/refused/$case node status
  node=$dir/node
  new_node "$node"
  stand_in_emulator "$dir"
  listing "$node" >"$dir/before"
  local arguments=() argument
  for argument; do
    [ "$argument" = NODE ] && argument=$node
    [ "$argument" = $'NODE\n' ] && argument=$node$'\n'
    arguments+=("$argument")
  done
  PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "${arguments[@]}" >"$dir/output" 2>&1 </dev/null
  status=$?
  printf '  %-18s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/output")"
  [ "$status" -eq 2 ] || { fail "tavik-door ended with status $status, not 2:"; show "$dir/output"; }
  grep -q '^Usage: tavik-door ' "$dir/output" || { fail "no usage line:"; show "$dir/output"; }
  listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
  [ -f "$dir/emulator_started" ] && fail "the emulator was started"
}
# NODE stands for the node directory that refused_launch makes.
#              case                arguments
refused_launch newline_in_host     --com1 $'127.0.0.1\nserial2=modem:1' NODE
refused_launch blank_in_host       --com1 '127.0.0.1 transparent:0:23' NODE
refused_launch empty_host          --com1 ':23' NODE
refused_launch no_port             --com1 '127.0.0.1' NODE
refused_launch ipv6_host           --com1 '[::1]:23' NODE
refused_launch port_zero           --com1 '127.0.0.1:0' NODE
refused_launch port_too_big        --com1 '127.0.0.1:65536' NODE
refused_launch port_not_a_number   --com1 '127.0.0.1:23x' NODE
refused_launch com1_without_value  --com1
refused_launch two_links           --com1 127.0.0.1:23 --stdio NODE
refused_launch telnet_without_link --telnet NODE
refused_launch socket_fd_not_socket --socket-fd 0 NODE
refused_launch bad_time_limit      --time-limit 1,5 NODE
refused_launch zero_idle_limit     --idle-limit 0 NODE
refused_launch bad_grace           --hangup-grace -1 NODE
refused_launch emulator_option     --emulator dosemu NODE
refused_launch missing_conf        --conf "$work/no such.conf" NODE
refused_launch unknown_option      --fast NODE
refused_launch no_node_directory   "$work/refused/none"
refused_launch empty_node          ''
refused_launch newline_in_node     $'NODE\n'
refused_launch too_many_arguments  NODE TAVIK EXTRA
refused_launch log_not_writable    --log "$work/no such directory/door.log" NODE

# A node directory that may be searched but not read: neither the lock nor every spelling of
# the batch can be had in it, so the session is refused with 70 as tavik refuses it. Root reads
# any directory: the session runs as an unprivileged user.
echo "== an unreadable node directory: 70, and said plainly"
case=unreadable_node
if ! command -v setpriv >/dev/null; then
  echo "  (skipped: setpriv, from util-linux, runs the session as an unprivileged user)"
else
  dir=$work/$case
  node=$dir/node
  new_node "$node"
  chmod 755 "$work" "$dir"
  chmod 311 "$node"
  listing "$node" >"$dir/before"
  setpriv --reuid=65534 --regid=65534 --clear-groups timeout "$limit" "$launcher" "$node" \
    >"$dir/output" 2>&1 </dev/null
  status=$?
  printf '  status %s: %s\n' "$status" "$(head -n 1 "$dir/output")"
  [ "$status" -eq 70 ] || { fail "tavik-door ended with status $status, not 70:"; show "$dir/output"; }
  grep -qxF "tavik-door: the node directory $node may not be read, so the session cannot have it to itself; the door is not started" \
    "$dir/output" || { fail "tavik-door did not say why:"; show "$dir/output"; }
  chmod 755 "$node"
  listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed"
  chmod 700 "$work"
fi

# A program that is missing is named, with what to do: tavik's own node files stay untouched.
echo "== tavik or the emulator missing: status 127, said plainly"
missing() {
  case=$1
  local dir=$work/missing/$case node status
  node=$dir/node
  new_node "$node"
  listing "$node" >"$dir/before"
  env "${@:3}" timeout "$limit" "$launcher" "$node" >"$dir/output" 2>&1 </dev/null
  status=$?
  printf '  %-16s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/output")"
  [ "$status" -eq 127 ] || { fail "tavik-door ended with status $status, not 127:"; show "$dir/output"; }
  listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
}
# A PATH with timeout alone, which runs the launcher: no tavik there, even where one is installed.
mkdir -p "$work/missing/bin"
ln -s "$(command -v timeout)" "$work/missing/bin/timeout"
#       case              emulator  environment
missing tavik_off_path    ''        -u TAVIK PATH="$work/missing/bin"
grep -qxF "tavik-door: tavik is not installed or not on PATH; set TAVIK= to the path of the tavik program" \
  "$work/missing/$case/output" || fail "the message does not name TAVIK="
missing tavik_named       ''        TAVIK="$work/missing/no-tavik"
grep -qxF "tavik-door: TAVIK=$work/missing/no-tavik: no such file; set TAVIK= to the path of the tavik program" \
  "$work/missing/$case/output" || fail "the message does not name the missing program"
#       case              emulator  environment
missing dosbox_off_path   ''        TAVIK="$tavik" PATH="$work/missing/bin"
grep -qxF "tavik-door: dosbox is not installed or not on PATH; the door cannot start" \
  "$work/missing/$case/output" || fail "the message does not name dosbox"

echo "== an emulator that fails: the session's own status, and the emulator's output shown"
case=emulator_fails
dir=$work/$case
node=$dir/node
new_node "$node"
stand_in_emulator "$dir" 3
PATH=$dir/bin:$PATH launch "$node"
status=$?
echo "  tavik-door with a dosbox that exits 3: status $status"
[ "$status" -eq 83 ] || { fail "tavik-door ended with status $status, not 83:"; show "$node.launch"; }
if ! grep -qx '  stand-in dosbox: exiting with 3' "$node.launch" ||
  ! grep -qx 'tavik-door: the door ended: dosbox exited with status 3, before the batch'"'"'s end' "$node.launch"; then
  fail "tavik-door did not show the emulator's output and status:"; show "$node.launch"
fi
[ ! -s "$node/TAVIK.BAT" ] || fail "the session left the password in TAVIK.BAT"
expect_home_untouched

# The sysop's configuration is read after tavik-door's own, so its settings win: here it takes
# COM1 off the caller's link, which then receives nothing, and sets a variable in the DOS
# environment from its [autoexec] section, which the batch's line 8 writes to ENV.TXT.
# The session's lines go to --log too, each stamped with the time and the process, appended
# to what the file held, and never with the caller's password.
echo "== --log: the session's lines appended, stamped, without the password"
case=log_file
dir=$work/$case
node=$dir/node
new_node "$node"
printf 'an earlier line\n' >"$dir/door.log"
launch "$node" --log "$dir/door.log"
status=$?
echo "  tavik-door --log FILE: status $status, $(wc -l <"$dir/door.log") lines in the log"
expect_launched "$node" "$status"
[ "$(head -n 1 "$dir/door.log")" = 'an earlier line' ] || fail "--log did not append to the file"
grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} tavik-door\[[0-9]+\]: the door ended: dosbox exited with status 0$' \
  "$dir/door.log" || { fail "the log lacks the stamped end of the session:"; show "$dir/door.log"; }
[ "$(grep -c 'tavik-door\[' "$dir/door.log")" -eq "$(grep -c '^tavik-door: ' "$node.launch")" ] ||
  { fail "the log and standard error hold other lines:"; show "$dir/door.log" "$node.launch"; }
grep -q 'Secret99' "$dir/door.log" "$node.launch" && fail "the session's lines show the password"
expect_home_untouched

# Without a private directory no emulator can start: the session ends with 1 before tavik runs,
# and leaves the node as it was.
echo "== no private directory under TMPDIR: status 1, nothing run"
case=no_private_directory
dir=$work/$case
node=$dir/node
new_node "$node"
stand_in_emulator "$dir"
listing "$node" >"$dir/before"
TMPDIR=$dir/missing PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "$node" >"$node.launch" 2>&1 </dev/null
status=$?
echo "  TMPDIR missing: status $status, $(grep -c . "$node.launch") lines"
[ "$status" -eq 1 ] || { fail "tavik-door ended with status $status, not 1:"; show "$node.launch"; }
grep -q "^tavik-door: cannot make the session's private directory under $dir/missing: " "$node.launch" ||
  { fail "tavik-door did not say why:"; show "$node.launch"; }
listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
[ -f "$dir/emulator_started" ] && fail "the emulator was started"
flock -n -x "$node" true || fail "the node is still locked"

echo "== the sysop's --conf after tavik-door's own, and --verbose"
case=sysop_conf
node=$work/$case/node
new_node "$node"
printf '[serial]\nserial1=disabled\n[autoexec]\nSET SYSOPCONF=READ\n' >"$work/$case/sysop.conf"
listen "$work/$case"
launch "$node" --verbose --conf "$work/$case/sysop.conf" --com1 "127.0.0.1:$port"
status=$?
end_listener
echo "  tavik-door --verbose --conf FILE --com1: status $status"
[ "$status" -eq 0 ] || { fail "tavik-door ended with status $status:"; show "$node.launch"; }
grep -qx $'SYSOPCONF=READ\r' "$node/ENV.TXT" 2>/dev/null || fail "the sysop's [autoexec] did not run"
[ -s "$work/$case/received" ] &&
  fail "the door's greeting reached the caller: the sysop's serial1 did not win over tavik-door's"
grep -qF "tavik-door: the emulator's COM1 never dialled the session" "$node.launch" ||
  { fail "tavik-door did not say that COM1 never dialled it:"; show "$node.launch"; }
grep -qx "  CONFIG:Loading additional settings from config file $work/$case/sysop.conf" "$node.launch" ||
  { fail "--verbose did not show DOSBox's output:"; show "$node.launch"; }
expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
expect_home_untouched

# One session a node at a time: while a door runs, a second session on the node, or a tavik run
# of its own, is refused with 70 and rewrites none of the node's files, so the door's batch is
# still its caller's when it reads it.
echo "== a second session while the door runs: refused, the first caller's batch kept"
case=session_lock
dir=$work/$case
node=$dir/node
new_node "$node"
mkdir "$dir/bin"
# A stand-in dosbox that waits on a FIFO until the test has tried the second session and the
# run of its own, then reads the batch's door line, as the DOS interpreter reads a batch a line
# at a time.
mkfifo "$dir/go"
printf '#!/bin/sh\necho started >"%s"\nread -r _ <"%s"\nsed -n 7p "%s/TAVIK.BAT" >"%s"\nprintf E >dos/ENDED\n' \
  "$dir/emulator_started" "$dir/go" "$node" "$dir/seen" >"$dir/bin/dosbox"
chmod +x "$dir/bin/dosbox"
PATH=$dir/bin:$PATH launch "$node" &
first=$!
for _ in $(seq 1 100); do [ -f "$dir/emulator_started" ] && break; sleep 0.05; done
[ -f "$dir/emulator_started" ] || fail "the first session's emulator did not start"
drop_before=$(md5sum <"$node/PCBOARD.SYS")
# The next caller's drop file, as the board writes it for a second start on the same node.
caller "$node" 'mallory' 'hunter2' 'MALLORY EVE'
drop_next=$(md5sum <"$node/PCBOARD.SYS")
PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "$node" >"$dir/second.launch" 2>&1 </dev/null
second=$?
(cd "$node" && timeout "$limit" "$tavik" >"$dir/alone.out" 2>"$dir/alone.err" </dev/null)
alone=$?
# The stand-in goes on; the write waits for its read, and gives up should it never come.
timeout "$limit" sh -c 'echo go >"$1"' sh "$dir/go" || fail "the stand-in emulator never read its FIFO"
wait "$first"
first_status=$?
echo "  first session: status $first_status; second: $second; tavik alone: $alone"
[ "$first_status" -eq 0 ] || { fail "the first session ended with $first_status"; show "$node.launch"; }
[ "$second" -eq 70 ] || { fail "the second session ended with $second, not 70"; show "$dir/second.launch"; }
grep -qx "tavik-door: another session is using the node $node; the door is not started" \
  "$dir/second.launch" || { fail "the second session did not say why"; show "$dir/second.launch"; }
[ "$alone" -eq 70 ] || { fail "tavik alone ended with $alone, not 70"; show "$dir/alone.err"; }
[ "$(md5sum <"$node/PCBOARD.SYS")" = "$drop_next" ] || fail "the refused runs changed PCBOARD.SYS"
[ "$drop_before" != "$drop_next" ] || fail "the next caller's drop file was not written"
grep -q '/USERSYS;JOHN;SMITH;PWRD:Secret99;' "$dir/seen" ||
  { fail "the first door did not read its own caller's batch:"; show "$dir/seen"; }

finish "caller link"
