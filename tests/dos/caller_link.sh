#!/usr/bin/env bash
# The caller's link and tavik-door's own ways to fail. tavik-door --com1 connects to a TCP
# port where the BBS listens, here a socat listener of the test's own on the loopback address:
# a failed run starts no door and sends the caller nothing, and the sysop's --conf, read after
# tavik-door's own, can take COM1 off the link. Then options it refuses, a node directory that
# may not be read, a missing tavik or emulator, an emulator that fails, --log, and no room for
# the private directory. Whole sessions on each link, the busy node and the signals are
# door_session.sh's.
#   caller_link.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER
source "$(dirname "$0")/door_node.sh"
command -v socat >/dev/null || skip "socat is not installed (.ci/run installs it): the caller's link needs a listener"

# listen DIR: a listener on a free loopback port that writes what one connection sends to
# DIR/received and notes in DIR/listener.log whether a connection came; sets listener (its
# process) and port.
listen() { socat_listens "$1/listener.log" '' "OPEN:$1/received,creat,trunc" -u; }

# end_listener: waits a little for the listener to end by itself (after a connection closed),
# then stops it.
end_listener() {
  wait_for 5 gone "$listener"
  kill "$listener" 2>/dev/null
  wait "$listener" 2>/dev/null
}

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

# Refused before tavik runs: the node's files stay as they were, no emulator starts (a
# stand-in dosbox first in PATH tells), and no log is made. Each is refused at once: a session
# that waited (on a FIFO, say) would meet the time limit instead.
echo "== options that tavik-door refuses: status 2, tavik not run, nothing started"
refused_launch() {
  case=$1
  local said=$2
  shift 2
  local dir=$work/refused/$case node status
  node=$dir/node
  new_node "$node"
  stand_in_emulator "$dir"
  listing "$node" >"$dir/before"
  local arguments=() argument
  for argument; do
    case $argument in
      NODE) argument=$node ;;
      $'NODE\n') argument=$node$'\n' ;;
      FIFO) argument=$dir/named.fifo; mkfifo "$argument" ;;
      DIR) argument=$dir ;;
      LOG) argument=$dir/door.log ;;
    esac
    arguments+=("$argument")
  done
  PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "${arguments[@]}" >"$dir/output" 2>&1 </dev/null
  status=$?
  printf '  %-26s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/output")"
  [ "$status" -eq 2 ] || { fail "tavik-door ended with status $status, not 2:"; show "$dir/output"; }
  grep -q '^Usage: tavik-door ' "$dir/output" || { fail "no usage line:"; show "$dir/output"; }
  [ -z "$said" ] || grep -qF -e "$said" "$dir/output" || { fail "the refusal does not say '$said':"; show "$dir/output"; }
  listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
  [ -f "$dir/emulator_started" ] && fail "the emulator was started"
  [ -e "$dir/door.log" ] && fail "the log was made"
  grep -q $'\e' "$dir/output" && fail "an ESC went out raw"
}
# Among the arguments, NODE stands for the node directory that refused_launch makes, FIFO for a
# FIFO that nobody reads, DIR for a directory and LOG for a log file that must not be made. The
# refusal's line says what is given as said.
zeros=$(printf '%0330d' 0)
#              case                      said                                    arguments
refused_launch newline_in_host           ''                                      --com1 $'127.0.0.1\nserial2=modem:1' NODE
refused_launch blank_in_host             ''                                      --com1 '127.0.0.1 transparent:0:23' NODE
refused_launch empty_host                ''                                      --com1 ':23' NODE
refused_launch no_port                   ''                                      --com1 '127.0.0.1' NODE
refused_launch ipv6_host                 ''                                      --com1 '[::1]:23' NODE
refused_launch port_zero                 ''                                      --com1 '127.0.0.1:0' NODE
refused_launch port_too_big              ''                                      --com1 '127.0.0.1:65536' NODE
refused_launch port_not_a_number         ''                                      --com1 '127.0.0.1:23x' NODE
refused_launch com1_without_value        ''                                      --com1
refused_launch two_links                 ''                                      --com1 127.0.0.1:23 --stdio NODE
refused_launch telnet_without_link       ''                                      --telnet NODE
refused_launch socket_fd_standard_input  'give --stdio'                          --socket-fd 0 NODE
refused_launch socket_fd_standard_output 'give --stdio'                          --socket-fd 1 NODE
refused_launch socket_fd_standard_error  'give --stdio'                          --socket-fd=2 NODE
refused_launch bad_time_limit            ''                                      --time-limit 1,5 NODE
refused_launch zero_idle_limit           ''                                      --idle-limit 0 NODE
refused_launch bad_grace                 ''                                      --hangup-grace -1 NODE
refused_launch second_point_after_zeros  'at most one point'                     --hangup-grace 0.000.9 NODE
refused_launch exponent                  ''                                      --connect-timeout 1e3 NODE
refused_launch huge_grace                ''                                      --hangup-grace 99999999999999999999999999 NODE
refused_launch minutes_after_330_zeros   'above 0'                               --time-limit "0.${zeros}3" NODE
refused_launch emulator_option           ''                                      --emulator dosemu NODE
refused_launch missing_conf              ''                                      --conf "$work/no such.conf" NODE
refused_launch conf_directory            '--conf: no readable file'              --conf DIR NODE
refused_launch conf_fifo                 '--conf: no readable file'              --conf FIFO NODE
refused_launch unknown_option            ''                                      --fast NODE
refused_launch escape_in_an_option       'unknown option --\x1b[2J'              $'--\e[2J' NODE
refused_launch no_node_directory         ''                                      "$work/refused/none"
refused_launch too_many_arguments        ''                                      NODE TAVIK EXTRA
refused_launch log_not_writable          ''                                      --log "$work/no such directory/door.log" NODE
refused_launch log_fifo                  'is not a regular file'                 --log FIFO NODE
refused_launch log_device                'is not a regular file'                 --log /dev/null NODE
refused_launch log_directory             'is not a regular file'                 --log DIR NODE
refused_launch option_after_node         'go before the node directory: --stdio' NODE --stdio
refused_launch log_after_settings        'go before the node directory: --log'   NODE TAVIK --log LOG
refused_launch check_with_com1           'does not take --com1'                  --check --com1 127.0.0.1:23 NODE
refused_launch check_with_telnet         'does not take --telnet'                --telnet --check NODE
refused_launch check_with_limit          'does not take --time-limit'            --check --time-limit 5 NODE
refused_launch check_with_log            'does not take --log'                   --check --log LOG NODE

# A node directory that may be searched but not read: neither the lock nor every spelling of
# the batch can be had in it, so the session is refused with 70 as tavik refuses it. One that
# may be read but not searched is locked but cannot be entered: 70 too, with its own reason.
# Root reads and searches any directory: run as root, the session runs as another user
# (other_user); any other user is bound by the bits itself.
echo "== a node directory that cannot be read or entered: 70, and said plainly"
as_other_user=() other_launcher=$launcher
if [ "$(id -u)" -eq 0 ] && ! other_user; then
  echo "  (skipped: $no_other_user)"
else
  #         case             mode  what tavik-door says after the node's path
  for row in "unreadable_node 311  may not be read, so the session cannot have it to itself; the door is not started" \
    "unsearchable_node 644 cannot be entered: Permission denied; the door is not started"; do
    read -r case mode said <<<"$row"
    dir=$work/$case
    node=$dir/node
    new_node "$node"
    chmod 755 "$dir"
    listing "$node" >"$dir/before"
    chmod "$mode" "$node"
    timeout "$limit" "${as_other_user[@]}" "$other_launcher" "$node" >"$dir/output" 2>&1 </dev/null
    status=$?
    printf '  %-17s status %s: %s\n' "$case" "$status" "$(head -n 1 "$dir/output")"
    [ "$status" -eq 70 ] || { fail "tavik-door ended with status $status, not 70:"; show "$dir/output"; }
    grep -qxF "tavik-door: the node directory $node $said" "$dir/output" ||
      { fail "tavik-door did not say why:"; show "$dir/output"; }
    chmod 755 "$node"
    listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed"
  done
fi
chmod 700 "$work"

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

# emulator_fails CASE WHAT EDIT: a session whose stand-in dosbox, changed by the sed command
# EDIT, exits 3 (WHAT says what else it does): the session's own status, 83. Sets node.
emulator_fails() {
  case=$1
  local dir=$work/$1
  node=$dir/node
  new_node "$node"
  stand_in_emulator "$dir" 3
  sed -i "$3" "$dir/bin/dosbox"
  PATH=$dir/bin:$PATH launch "$node"
  status=$?
  echo "  tavik-door with a dosbox that $2exits 3: status $status"
  [ "$status" -eq 83 ] || { fail "tavik-door ended with status $status, not 83:"; show "$node.launch"; }
}

echo "== an emulator that fails: the session's own status, and the emulator's output shown"
# Its output is shown with its control bytes written out, as every line is.
emulator_fails emulator_fails '' '2i printf "a screen clear: \\033[2J\\n"'
grep -q $'\e' "$node.launch" && fail "an ESC of the emulator's output went out raw"
if ! grep -qx '  stand-in dosbox: exiting with 3' "$node.launch" ||
  ! grep -qxF '  a screen clear: \x1b[2J' "$node.launch" ||
  ! grep -qx 'tavik-door: the door ended: dosbox exited with status 3, before the batch'"'"'s end' "$node.launch"; then
  fail "tavik-door did not show the emulator's output and status:"; show "$node.launch"
fi
[ ! -s "$node/TAVIK.BAT" ] || fail "the session left the password in TAVIK.BAT"
expect_home_untouched

# An emulator whose log is gone by its end: the session says that its output cannot be read.
echo "== an emulator that fails without a log: said so after the heading"
emulator_fails emulator_log_gone 'removes its log and ' '1a rm -f emulator.log'
grep -A1 -x "tavik-door: dosbox's output:" "$node.launch" |
  grep -qx "tavik-door: dosbox's output cannot be read: No such file or directory" ||
  { fail "tavik-door did not say that the emulator's output cannot be read:"; show "$node.launch"; }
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

# Started without standard error, as a board may start it: no file of the session's takes
# standard error's number, so the log still holds the stamped lines alone.
: >"$dir/closed.log"
timeout "$limit" "$launcher" --log "$dir/closed.log" "$node" >/dev/null 2>&- </dev/null
status=$?
echo "  tavik-door --log FILE without standard error: status $status, $(wc -l <"$dir/closed.log") lines in the log"
[ "$status" -eq 0 ] || fail "tavik-door without standard error ended with status $status, not 0"
grep -q 'tavik-door\[[0-9]*\]: the door ended: dosbox exited with status 0$' "$dir/closed.log" ||
  { fail "the log lacks the stamped end of the session:"; show "$dir/closed.log"; }
grep -vqE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} tavik-door\[[0-9]+\]: ' "$dir/closed.log" &&
  { fail "lines meant for standard error went into the log:"; show "$dir/closed.log"; }
expect_home_untouched

# The node's path is said as the host resolved it, and a link can lead to a path that the
# command line would have refused: its control bytes are shown escaped, on standard error and
# in the log alike, so that no line splits and no ESC reaches the terminal.
echo "== a node whose resolved path holds a newline and an ESC: the lines show them escaped"
case=control_bytes_in_path
dir=$work/$case
new_node "$dir/"$'node\n\e[2J'
ln -s "$dir/"$'node\n\e[2J' "$dir/node"
stand_in_emulator "$dir"
PATH=$dir/bin:$PATH launch "$dir/node" --log "$dir/door.log"
status=$?
echo "  tavik-door --log FILE LINK: status $status, $(wc -l <"$dir/door.log") lines in the log"
[ "$status" -eq 0 ] || { fail "tavik-door ended with status $status, not 0:"; show "$dir/node.launch"; }
escaped="$dir/node\\n\\x1b[2J"
grep -qxF "tavik-door: session on $escaped, caller's link none" "$dir/node.launch" ||
  { fail "standard error does not show the path escaped:"; show "$dir/node.launch"; }
grep -qF "]: session on $escaped, caller's link none" "$dir/door.log" ||
  { fail "the log does not show the path escaped:"; show "$dir/door.log"; }
grep -vqE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} tavik-door\[[0-9]+\]: ' "$dir/door.log" &&
  { fail "a line of the log was split:"; show "$dir/door.log"; }
grep -q $'\e' "$dir/node.launch" "$dir/door.log" && fail "an ESC went out raw"
expect_home_untouched

# Without a private directory no emulator can start: the session ends with 1 before tavik runs,
# and leaves the node as it was but for the batch that an earlier run left, which is cut as at
# every end of a session.
echo "== no private directory under TMPDIR: status 1, nothing run, the earlier batch cut"
case=no_private_directory
dir=$work/$case
node=$dir/node
new_node "$node"
stand_in_emulator "$dir"
cp "$examples/node/TAVIK.SET" "$node/TAVIK.BAT"
listing "$node" | grep -v ' ./TAVIK.BAT$' >"$dir/before"
TMPDIR=$dir/missing PATH=$dir/bin:$PATH timeout "$limit" "$launcher" "$node" >"$node.launch" 2>&1 </dev/null
status=$?
echo "  TMPDIR missing: status $status, $(grep -c . "$node.launch") lines"
[ "$status" -eq 1 ] || { fail "tavik-door ended with status $status, not 1:"; show "$node.launch"; }
grep -q "^tavik-door: cannot make the session's private directory under $dir/missing: " "$node.launch" ||
  { fail "tavik-door did not say why:"; show "$node.launch"; }
listing "$node" | grep -v ' ./TAVIK.BAT$' | cmp -s "$dir/before" - || fail "the node's files changed: tavik ran"
[ -s "$node/TAVIK.BAT" ] && fail "the batch that was there before is not cut"
[ -f "$dir/emulator_started" ] && fail "the emulator was started"
flock -n -x "$node" true || fail "the node is still locked"

# The emulator's CPU as the session sets it, and a sysop's [cpu] over it: a --conf whose
# [autoexec] asks DOSBox for the core and the cycles it runs with (into the DOS environment,
# which the batch's line 8 writes to ENV.TXT), once alone and once after a [cpu] of its own.
echo "== the emulator's CPU: the session's own setting, and a sysop's --conf over it"
while IFS='|' read -r case cpu core cycles; do
  node=$work/cpu_$case/node
  new_node "$node"
  printf '%b[autoexec]\nconfig -get cpu core > NUL\nSET TAVIKCORE=%%CONFIG%%\nconfig -get cpu cycles > NUL\n' \
    "$cpu" >"$work/cpu_$case/sysop.conf"
  launch "$node" --conf "$work/cpu_$case/sysop.conf"
  status=$?
  echo "  $case: status $status, $(grep -a -e '^TAVIKCORE=' -e '^CONFIG=' "$node/ENV.TXT" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
  expect_launched "$node" "$status"
  grep -qx $'TAVIKCORE='"$core"$'\r' "$node/ENV.TXT" 2>/dev/null &&
    grep -qx $'CONFIG='"$cycles"$'\r' "$node/ENV.TXT" ||
    { fail "DOSBox did not run with core=$core cycles=$cycles:"; show "$node/ENV.TXT"; }
done <<'EOF'
own||dynamic|max limit 100000
sysop|[cpu]\ncore=normal\ncycles=fixed 4321\n|normal|fixed 4321
EOF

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

finish "caller link"
