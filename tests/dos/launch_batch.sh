#!/usr/bin/env bash
# The launch batch in a real DOS command interpreter: the shipped tavik-door runs tavik
# and then DOSBox, headless, on the batch as a node does, with DOOR.COM as the door, so the
# node directory shows afterwards what the interpreter ran and what it handed the door.
#   launch_batch.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER
source "$(dirname "$0")/door_node.sh"

# For DOSBox run straight on a batch that a failed run left: without sound, joystick, serial or
# network devices, and without a keyboard layout to load; SDL draws nowhere.
conf=$work/dosbox.conf
cat >"$conf" <<'EOF'
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
keyboardlayout=none
[ipx]
ipx=false
EOF

# cut_fields DIR FIRST PASSWORD FULL_NAME: the fields as tavik cuts them from what caller put
# in the record, as the files DIR/first, DIR/last and DIR/password (files, since they may hold
# 0 bytes): the first name upper-cased (a to z alone), the last name the full name less the
# first name and one byte.
cut_fields() {
  mkdir -p "$1"
  # shellcheck disable=SC2018,SC2019
  printf '%b' "$2" | tr a-z A-Z >"$1/first"
  printf '%b' "$3" >"$1/password"
  printf '%b' "$4" | tail -c +$(($(wc -c <"$1/first") + 2)) >"$1/last"
}

# emulate DIR: DOSBox straight on the batch that tavik left behind, as a node whose own script
# ran the emulator whatever tavik's status was.
emulate() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$limit" dosbox -conf "$conf" \
    -c "mount c \"$1\"" -c "c:" -c "call TAVIK.BAT" -c "exit" >"$1.dosbox" 2>&1
  local status=$?
  if [ "$status" -eq 124 ]; then fail "DOSBox did not end within $limit s"
  elif [ "$status" -ne 0 ]; then fail "DOSBox ended with status $status:"; show "$1.dosbox"; fi
}

# batch_of DIR: the nine lines a complete run writes for the fields that cut_fields left in DIR.
batch_of() {
  printf 'SET %s\r\n' "${settings_lines[@]:0:6}"
  printf '%s /USERSYS;' "${settings_lines[7]}"
  cat "$1/first"; printf ';'; cat "$1/last"; printf ';PWRD:'; cat "$1/password"
  printf ';TPA:%s\r\n' "${settings_lines[6]}"
  printf '%s\r\n' "${settings_lines[8]}" "${settings_lines[7]} /READSYS"
}

echo "== an honest caller, launched by tavik-door"
case=honest
node=$work/$case/node
new_node "$node"
caller "$node" 'john' 'Secret99' 'JOHN SMITH'
# The batch that tavik writes, as tavik alone leaves it: after a session it is cut.
(cd "$node" && "$tavik" >/dev/null 2>&1 </dev/null)
cut_fields "$work/$case/fields" 'john' 'Secret99' 'JOHN SMITH'
batch_of "$work/$case/fields" >"$work/$case/expected_batch"
cmp -s "$node/TAVIK.BAT" "$work/$case/expected_batch" ||
  { fail "TAVIK.BAT is not the nine expected lines:"; od -c "$node/TAVIK.BAT" | show; }
honest_batch=$work/$case/honest_batch
cp "$node/TAVIK.BAT" "$honest_batch"
cp "$examples/node/PCBOARD.SYS" "$node/"
caller "$node" 'john' 'Secret99' 'JOHN SMITH'
launch "$node"
status=$?
echo "  tavik-door: status $status"
expect_launched "$node" "$status"
expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
expect_environment "$node"
[ -f "$node/TAVIK.BAT" ] && [ ! -s "$node/TAVIK.BAT" ] ||
  { fail "the session left the password in TAVIK.BAT:"; od -c "$node/TAVIK.BAT" | show; }
echo "  DOOR.LOG:"; show "$node/DOOR.LOG" 2>/dev/null
echo "  ENV.TXT:"; show "$node/ENV.TXT" 2>/dev/null

# Each of these bytes ends or redirects a DOS command line (or, 26, ends the batch), or is a
# control byte that the console acts on when the interpreter echoes the line, so tavik
# refuses the run with error 5 and leaves TAVIK.BAT empty. Each caller comes after an honest
# one: the node holds the earlier caller's complete batch, which must not survive. DOSBox then
# runs what the first case left, and nothing runs: no door, no line 8, no file made or changed.
# Every other case leaves the same empty batch, checked above, and the byte table itself is the
# caller fields' test in process: DOSBox has nothing more to show for them.
emulated=no
refused() {
  case=$1
  local node=$work/$case/node status
  new_node "$node"
  cp "$honest_batch" "$node/TAVIK.BAT"
  caller "$node" "$2" "$3" "$4"
  (cd "$node" && "$tavik" >"$work/$case/console" 2>"$work/$case/stderr" </dev/null)
  status=$?
  printf '  %-23s tavik: status %s, TAVIK.BAT %s bytes, console ends %s\n' "$case" "$status" \
    "$(stat -c %s "$node/TAVIK.BAT" 2>/dev/null || echo -)" "$(tail -n 1 "$work/$case/console" | cat -A)"
  [ "$status" -eq 5 ] || fail "tavik ended with status $status, not 5"
  [ "$(tail -n 1 "$work/$case/console")" = 'Error  5 '$'\r' ] ||
    { fail "the console's last line is not 'Error  5 ':"; od -c "$work/$case/console" | show; }
  [ -f "$node/TAVIK.BAT" ] && [ ! -s "$node/TAVIK.BAT" ] ||
    { fail "TAVIK.BAT is not empty:"; od -c "$node/TAVIK.BAT" | show; }
  [ "$emulated" = no ] || return 0
  emulated=yes
  listing "$node" >"$work/$case/before"
  emulate "$node"
  listing "$node" >"$work/$case/after"
  [ -f "$node/DOOR.LOG" ] && { fail "DOSBox started the door:"; od -c "$node/DOOR.LOG" | show; }
  [ -f "$node/ENV.TXT" ] && fail "DOSBox ran the batch's line 8 (ENV.TXT)"
  cmp -s "$work/$case/before" "$work/$case/after" ||
    { fail "DOSBox changed the node directory:"; diff "$work/$case/before" "$work/$case/after" | show; }
}

echo "== callers whose fields hold bytes that end or redirect a command line: error 5"
#       case                    first name     password        full name
refused pipe_in_first           'jo|hn'        'Secret99'      'JO|HN SMITH'
refused pipe_in_last            'john'         'Secret99'      'JOHN SMITH|DEL *.*'
refused pipe_in_password        'john'         'Sec|et99'      'JOHN SMITH'
refused output_in_first         'jo>hn'        'Secret99'      'JO>HN SMITH'
refused output_in_last          'john'         'Secret99'      'JOHN SMITH>DOOR.COM'
refused output_in_password      'john'         'x>DOOR.COM'    'JOHN SMITH'
refused input_in_first          'jo<hn'        'Secret99'      'JO<HN SMITH'
refused input_in_last           'john'         'Secret99'      'JOHN SM<ITH'
refused input_in_password       'john'         '<TAVIK.SET'    'JOHN SMITH'
refused return_in_first         'jo\rhn'       'Secret99'      'JO\rHN SMITH'
refused return_in_last          'john'         'Secret99'      'JOHN SMITH\rDEL *.*'
refused return_in_password      'john'         'Sec\ret99'     'JOHN SMITH'
refused line_feed_in_first      'jo\nhn'       'Secret99'      'JO\nHN SMITH'
refused line_feed_in_last       'john'         'Secret99'      'JOHN SMITH\nDEL *.*'
refused line_feed_in_password   'john'         'x\nDEL *.*'    'JOHN SMITH'
refused end_of_file_in_first    'jo\x1ahn'     'Secret99'      'JO\x1aHN SMITH'
refused end_of_file_in_last     'john'         'Secret99'      'JOHN SMITH\x1a'
refused end_of_file_in_password 'john'         'Secret99\x1a'  'JOHN SMITH'
# Bytes that the interpreter's echo of the line hands the node's console to act on.
refused escape_in_first         'jo\x1bhn'     'Secret99'      'JO\x1bHN SMITH'
refused escape_in_last          'john'         'Secret99'      'JOHN SM\x1b[1;31;5mITH'
refused escape_in_password      'john'         '\x1b[2J'       'JOHN SMITH'
refused backspace_in_first      'jo\bhn'       'Secret99'      'JO\bHN SMITH'
refused backspace_in_last       'john'         'Secret99'      'JOHN SMITH\b\b\b'
refused backspace_in_password   'john'         'Sec\bret99'    'JOHN SMITH'
refused tab_in_first            'jo\thn'       'Secret99'      'JO\tHN SMITH'
refused byte_1_in_password      'john'         'Sec\x01et99'   'JOHN SMITH'
refused byte_31_in_last         'john'         'Secret99'      'JOHN SMITH\x1f'

# Every other byte reaches the batch unchanged, and the door is started with whatever the
# interpreter makes of the line: each row's last column is the command tail the door was
# handed, as DOSBox's interpreter hands it (the second start is always " /READSYS").
passes() {
  case=$1
  local node=$work/$case/node status
  new_node "$node"
  caller "$node" "$2" "$3" "$4"
  (cd "$node" && "$tavik" >"$work/$case/console" 2>"$work/$case/stderr" </dev/null)
  status=$?
  [ "$status" -eq 0 ] || fail "tavik ended with status $status, not 0"
  # What the door is handed differs from the batch by the interpreter's doing alone: the batch
  # holds the fields as cut.
  cut_fields "$work/$case/fields" "$2" "$3" "$4"
  batch_of "$work/$case/fields" >"$work/$case/expected_batch"
  cmp -s "$node/TAVIK.BAT" "$work/$case/expected_batch" ||
    { fail "TAVIK.BAT does not hold the fields as cut:"; od -c "$node/TAVIK.BAT" | show; }
  emulate "$node"
  printf '  %-18s tavik: status %s; door handed: %s\n' "$case" "$status" \
    "$(head -n 1 "$node/DOOR.LOG" 2>/dev/null | cat -A)"
  expect_door_log "$node" "$5" ' /READSYS'
  expect_environment "$node"
}

echo "== callers whose fields hold bytes that pass: the door is started"
#      case               first name password   full name        door's command tail
# %NAME% is replaced by the variable's value (empty when unset), such as PATH's Z:\ here.
passes percent_variable   'j%path%n' 'Secret99' 'J%PATH%N SMITH' ' /USERSYS;JZ:\N;SMITH;PWRD:Secret99;TPA:512'
# The six SET lines ran first, so the caller can read the node's settings into a field.
passes percent_setting    'john'     '%TAVIKCOM%' 'JOHN %TAVIKDIR%' ' /USERSYS;JOHN;C:\DOORS\TAVIK;PWRD:1;TPA:512'
# %1 is the batch's first argument, empty as it is called; %% is one %.
passes percent_argument   'john'     '50%%off'  'JOHN SM%1TH'    ' /USERSYS;JOHN;SMTH;PWRD:50%off;TPA:512'
# A % in one field pairs with one in the next: the text between, ";PWRD:a" here, is taken for
# a variable's name and replaced by nothing, the field separator and PWRD: marker included; the
# last, lone % is dropped.
passes percent_across     'john'     'a%b'      'JOHN 100%'      ' /USERSYS;JOHN;100b;TPA:512'
# ; and " are handed over as they are; the door sees more fields or a quote.
passes semicolons         'jo;hn'    'se;cret'  'JO;HN SM;ITH'   ' /USERSYS;JO;HN;SM;ITH;PWRD:se;cret;TPA:512'
passes lone_quote         'jo"hn'    'se"cret'  'JO"HN SMITH'    ' /USERSYS;JO"HN;SMITH;PWRD:se"cret;TPA:512'
passes quoted_blanks      'john'     '"a b"'    'JOHN "VAN DYKE"' ' /USERSYS;JOHN;"VAN DYKE";PWRD:"a b";TPA:512'
# A 0 byte inside a field stays in the batch, and the interpreter drops it as it reads the line.
passes nul_inside         'jo\x00hn' 'Secret99' 'JO\x00HN SMITH' ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512'
# Bytes from 128 up are handed over as they are.
passes high_bytes         'j\x8eohn' 's\xe9cret' 'J\x8eOHN SM\xffITH' $' /USERSYS;J\x8eOHN;SM\xffITH;PWRD:s\xe9cret;TPA:512'
# A refused byte in the record outside the three fields, here in the full name's first-name
# part, which the last name does not take, is no concern of the run's.
passes outside_fields     'john'     'Secret99' 'JO|N SMITH'     ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512'

echo "== a complete run for one caller, then a failed run for the next"
case=complete_then_failed
node=$work/$case/node
new_node "$node"
caller "$node" 'mary' 'Rose4' 'MARY JONES'
launch "$node"
status=$?
echo "  first caller, tavik-door: status $status"
expect_launched "$node" "$status"
expect_door_log "$node" ' /USERSYS;MARY;JONES;PWRD:Rose4;TPA:512' ' /READSYS'
cp "$node/DOOR.LOG" "$work/$case/first_log"
# The next caller, and the settings file is gone. The launcher must stop at tavik's
# status: a stand-in dosbox first in PATH tells whether it was started.
cp "$examples/node/PCBOARD.SYS" "$node/"
caller "$node" 'john' 'Secret99' 'JOHN SMITH'
mv "$node/TAVIK.SET" "$work/$case/TAVIK.SET.away"
stand_in_emulator "$work/$case"
PATH=$work/$case/bin:$PATH launch "$node"
status=$?
echo "  next caller, settings file missing, tavik-door: status $status," \
  "TAVIK.BAT $(stat -c %s "$node/TAVIK.BAT" 2>/dev/null || echo -) bytes"
[ "$status" -eq 53 ] || { fail "tavik-door ended with status $status, not 53:"; show "$node.launch"; }
[ -f "$work/$case/emulator_started" ] && fail "tavik-door started the emulator after a failed run"
grep -qx 'tavik-door: tavik ended with status 53; the door is not started (see tavik(1), EXIT STATUS)' \
  "$node.launch" || { fail "tavik-door did not say why the door is not started:"; show "$node.launch"; }
[ -f "$node/TAVIK.BAT" ] && [ ! -s "$node/TAVIK.BAT" ] ||
  { fail "the first caller's TAVIK.BAT was left:"; od -c "$node/TAVIK.BAT" | show; }
# A node whose own script ran the emulator anyway: the batch left starts nothing.
listing "$node" >"$work/$case/before"
emulate "$node"
listing "$node" >"$work/$case/after"
cmp -s "$node/DOOR.LOG" "$work/$case/first_log" ||
  { fail "the door was started for the next caller:"; od -c "$node/DOOR.LOG" | show; }
cmp -s "$work/$case/before" "$work/$case/after" ||
  { fail "DOSBox changed the node directory:"; diff "$work/$case/before" "$work/$case/after" | show; }
echo "  DOOR.LOG after both:"; show "$node/DOOR.LOG"

echo "== --help and --version as the settings name: tavik answers, and no door starts"
for word in --help --version; do
  case=launch$word
  node=$work/$case/node
  new_node "$node"
  cp "$honest_batch" "$node/TAVIK.BAT"
  stand_in_emulator "$work/$case"
  PATH=$work/$case/bin:$PATH timeout "$limit" "$launcher" "$node" "$word" >"$node.launch" 2>&1
  status=$?
  echo "  tavik-door NODE $word: status $status, $(head -n 1 "$node.launch")"
  [ "$status" -eq 0 ] || fail "tavik-door ended with status $status, not 0"
  grep -q '^\(tavik \|Usage: tavik\)' "$node.launch" || { fail "tavik did not answer:"; show "$node.launch"; }
  [ -f "$work/$case/emulator_started" ] && fail "tavik-door started the emulator for $word"
done

case=home
expect_home_untouched
finish "launch batch"
