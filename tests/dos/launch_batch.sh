#!/usr/bin/env bash
# The launch batch in a real DOS command interpreter: DOSBox, headless, runs TAVIK.BAT as a node
# does, with DOOR.COM as the door. DOOR.COM appends each command tail it is handed to
# C:\DOOR.LOG, and the batch's own line 8 (settings line 9) writes the environment to ENV.TXT,
# so the node directory shows afterwards what the interpreter ran and what it handed the door.
#   launch_batch.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR
set -uo pipefail
export LC_ALL=C
# Each run changes into a node directory of its own, so the paths are made absolute.
tavik=$(readlink -m "$1")
door=$(readlink -m "$2")
examples=$(readlink -m "$3")
launch=$examples/launch-door.sh

skip() { echo "SKIP: $*"; exit 77; }
command -v dosbox >/dev/null || skip "dosbox is not installed"
command -v timeout >/dev/null || skip "timeout (coreutils) is not installed"
[ -f "$door" ] || skip "DOOR.COM was not assembled ($door): nasm is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case=
failures=0
fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}
show() { sed 's/^/    /' "$@"; }

# DOSBox without sound, joystick, serial or network devices, and without a keyboard layout to
# load; SDL draws nowhere. HOME is the test's own, so the user's DOSBox settings stay out of it.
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
mkdir "$work/home"
export HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TAVIK=$tavik TAVIK_EMULATOR=dosbox TAVIK_DOSBOX_CONF=$conf
limit=60

settings_lines=('TAVIKDIR=C:\DOORS\TAVIK' 'TAVIKNODE=1' 'TAVIKCOM=1' 'TAVIKBAUD=14400'
  'TAVIKLOG=C:\TAVIK.LOG' 'TAVIKMODE=ANSI' '512' 'C:\DOOR.COM' 'SET > ENV.TXT')

# new_node DIR: a node directory with the sample drop and tail files, the settings above and
# the door.
new_node() {
  mkdir -p "$1"
  cp "$examples/node/PCBOARD.SYS" "$examples/node/TAVIK.DAT" "$1/"
  printf '%s\r\n' "${settings_lines[@]}" >"$1/TAVIK.SET"
  cp "$door" "$1/DOOR.COM"
}

# put_field FILE OFFSET WIDTH PAD TEXT: writes TEXT (printf %b escapes, so \r, \n, \x1a and
# \x00 stand for those bytes) at OFFSET of FILE and pads it to WIDTH bytes with blanks, or with
# 0 bytes when PAD is NUL.
put_field() {
  local file=$1 offset=$2 width=$3 pad=$4 text=$5 length
  length=$(printf '%b' "$text" | wc -c)
  [ "$length" -le "$width" ] || { echo "test fault: '$text' is wider than $width" >&2; exit 2; }
  {
    printf '%b' "$text"
    if [ "$pad" = NUL ]; then head -c $((width - length)) /dev/zero
    else head -c $((width - length)) /dev/zero | tr '\0' ' '; fi
  } | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# caller DIR PAD FIRST PASSWORD FULL_NAME: puts the caller's first name field (offsets 25 to
# 39), password field (40 to 51) and full-name field (84 to 108) in the node's drop file.
caller() {
  put_field "$1/PCBOARD.SYS" 25 15 "$2" "$3"
  put_field "$1/PCBOARD.SYS" 40 12 "$2" "$4"
  put_field "$1/PCBOARD.SYS" 84 25 "$2" "$5"
}

# listing DIR: each file's checksum and name, to see what an emulator run made or changed.
listing() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2); }

# emulate DIR: the DOSBox command line of launch-door.sh, for a batch that tavik left behind.
emulate() {
  timeout "$limit" dosbox -conf "$conf" -c "mount c \"$1\"" -c "c:" -c "call TAVIK.BAT" -c "exit" \
    >"$1.dosbox" 2>&1
  local status=$?
  if [ "$status" -eq 124 ]; then fail "DOSBox did not end within $limit s"
  elif [ "$status" -ne 0 ]; then fail "DOSBox ended with status $status:"; show "$1.dosbox"; fi
}

# launch DIR: the shipped launch script, DOSBox included, within the time limit.
launch() {
  timeout "$limit" sh "$launch" "$1" >"$1.launch" 2>&1
}

# stand_in_emulator DIR: a dosbox in DIR/bin, to be put first in PATH, that only notes in
# DIR/emulator_started that the launch script started it.
stand_in_emulator() {
  mkdir "$1/bin"
  printf '#!/bin/sh\necho started >"%s"\n' "$1/emulator_started" >"$1/bin/dosbox"
  chmod +x "$1/bin/dosbox"
}

# batch_of FIRST LAST PASSWORD: the nine lines a complete run writes for these fields.
batch_of() {
  printf 'SET %s\r\n' "${settings_lines[@]:0:6}"
  printf '%s /USERSYS;%s;%s;PWRD:%s;TPA:%s\r\n' "${settings_lines[7]}" "$1" "$2" "$3" \
    "${settings_lines[6]}"
  printf '%s\r\n' "${settings_lines[8]}" "${settings_lines[7]} /READSYS"
}

# expect_door_log DIR TAIL...: the door was started once for each TAIL, in order, and handed
# exactly that command tail.
expect_door_log() {
  local dir=$1
  shift
  printf '%s\r\n' "$@" >"$dir.expected_log"
  if [ ! -f "$dir/DOOR.LOG" ]; then
    fail "the door never ran (no DOOR.LOG); DOSBox said:"
    show "$dir.dosbox" 2>/dev/null || show "$dir.launch"
  elif ! cmp -s "$dir/DOOR.LOG" "$dir.expected_log"; then
    fail "the door was handed other command tails than expected"
    echo "  expected:"; od -c "$dir.expected_log" | show
    echo "  DOOR.LOG:"; od -c "$dir/DOOR.LOG" | show
  fi
}

# expect_environment DIR: ENV.TXT, written by the batch's line 8, holds the six variables that
# the batch's SET lines gave.
expect_environment() {
  local line
  [ -f "$1/ENV.TXT" ] || { fail "no ENV.TXT: the batch's line 8 never ran"; return; }
  for line in "${settings_lines[@]:0:6}"; do
    grep -qxF "$line"$'\r' "$1/ENV.TXT" || fail "ENV.TXT lacks $line"
  done
}

echo "== an honest caller, launched by examples/launch-door.sh"
case=honest
node=$work/$case/node
new_node "$node"
caller "$node" blank 'john' 'Secret99' 'JOHN SMITH'
launch "$node"
status=$?
echo "  launch-door.sh: status $status"
[ "$status" -eq 0 ] || { fail "launch-door.sh ended with status $status:"; show "$node.launch"; }
batch_of JOHN SMITH Secret99 >"$work/$case/expected_batch"
cmp -s "$node/TAVIK.BAT" "$work/$case/expected_batch" ||
  { fail "TAVIK.BAT is not the nine expected lines:"; od -c "$node/TAVIK.BAT" | show; }
expect_door_log "$node" ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512' ' /READSYS'
expect_environment "$node"
echo "  DOOR.LOG:"; show "$node/DOOR.LOG" 2>/dev/null
echo "  ENV.TXT:"; show "$node/ENV.TXT" 2>/dev/null
honest_batch=$node/TAVIK.BAT

# Each of these bytes ends or redirects a DOS command line (or, 26, ends the batch), so tavik
# refuses the run with error 5 and leaves TAVIK.BAT empty. Each caller comes after an honest
# one: the node holds the earlier caller's complete batch, which must not survive. DOSBox then
# runs what is left, and nothing runs: no door, no line 8, no file made or changed.
refused() {
  case=$1
  local node=$work/$case/node status
  new_node "$node"
  cp "$honest_batch" "$node/TAVIK.BAT"
  caller "$node" blank "$2" "$3" "$4"
  (cd "$node" && "$tavik" >"$work/$case/console" 2>"$work/$case/stderr" </dev/null)
  status=$?
  printf '  %-23s tavik: status %s, TAVIK.BAT %s bytes, console ends %s\n' "$case" "$status" \
    "$(stat -c %s "$node/TAVIK.BAT" 2>/dev/null || echo -)" "$(tail -n 1 "$work/$case/console" | cat -A)"
  [ "$status" -eq 5 ] || fail "tavik ended with status $status, not 5"
  [ "$(tail -n 1 "$work/$case/console")" = 'Error  5 '$'\r' ] ||
    { fail "the console's last line is not 'Error  5 ':"; od -c "$work/$case/console" | show; }
  [ -f "$node/TAVIK.BAT" ] && [ ! -s "$node/TAVIK.BAT" ] ||
    { fail "TAVIK.BAT is not empty:"; od -c "$node/TAVIK.BAT" | show; }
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

# Every other byte reaches the batch unchanged, and the door is started with whatever the
# interpreter makes of the line: each row's last column is the command tail the door was
# handed, as DOSBox's interpreter hands it (the second start is always " /READSYS").
passes() {
  case=$1
  local node=$work/$case/node status
  new_node "$node"
  caller "$node" "$2" "$3" "$4" "$5"
  (cd "$node" && "$tavik" >"$work/$case/console" 2>"$work/$case/stderr" </dev/null)
  status=$?
  [ "$status" -eq 0 ] || fail "tavik ended with status $status, not 0"
  # What the door is handed differs from the batch by the interpreter's doing alone: the batch
  # holds the fields as cut (blank-padded fields here; the 0 bytes are counted below).
  if [ "$2" = blank ]; then
    local first last password
    # tavik upper-cases a to z alone.
    # shellcheck disable=SC2018,SC2019
    first=$(printf '%b' "$3" | tr a-z A-Z)
    password=$(printf '%b' "$4")
    last=$(printf '%b' "$5")
    last=${last:${#first}+1}
    batch_of "$first" "$last" "$password" >"$work/$case/expected_batch"
    cmp -s "$node/TAVIK.BAT" "$work/$case/expected_batch" ||
      { fail "TAVIK.BAT does not hold the fields as cut:"; od -c "$node/TAVIK.BAT" | show; }
  fi
  emulate "$node"
  printf '  %-18s tavik: status %s; door handed: %s\n' "$case" "$status" \
    "$(head -n 1 "$node/DOOR.LOG" 2>/dev/null | cat -A)"
  expect_door_log "$node" "$6" ' /READSYS'
  expect_environment "$node"
}

echo "== callers whose fields hold bytes that pass: the door is started"
#      case               padding first name  password   full name         door's command tail
# %NAME% is replaced by the variable's value (empty when unset), such as PATH's Z:\ here.
passes percent_variable   blank  'j%path%n' 'Secret99' 'J%PATH%N SMITH' ' /USERSYS;JZ:\N;SMITH;PWRD:Secret99;TPA:512'
# The six SET lines ran first, so the caller can read the node's settings into a field.
passes percent_setting    blank  'john'     '%TAVIKCOM%' 'JOHN %TAVIKDIR%' ' /USERSYS;JOHN;C:\DOORS\TAVIK;PWRD:1;TPA:512'
# %1 is the batch's first argument, empty as it is called; %% is one %.
passes percent_argument   blank  'john'     '50%%off'  'JOHN SM%1TH'    ' /USERSYS;JOHN;SMTH;PWRD:50%off;TPA:512'
# A % in one field pairs with one in the next: the text between, ";PWRD:a" here, is taken for
# a variable's name and replaced by nothing, the field separator and PWRD: marker included; the
# last, lone % is dropped.
passes percent_across     blank  'john'     'a%b'      'JOHN 100%'      ' /USERSYS;JOHN;100b;TPA:512'
# ; and " are handed over as they are; the door sees more fields or a quote.
passes semicolons         blank  'jo;hn'    'se;cret'  'JO;HN SM;ITH'   ' /USERSYS;JO;HN;SM;ITH;PWRD:se;cret;TPA:512'
passes lone_quote         blank  'jo"hn'    'se"cret'  'JO"HN SMITH'    ' /USERSYS;JO"HN;SMITH;PWRD:se"cret;TPA:512'
passes quoted_blanks      blank  'john'     '"a b"'    'JOHN "VAN DYKE"' ' /USERSYS;JOHN;"VAN DYKE";PWRD:"a b";TPA:512'
# Fields padded with 0 bytes keep them (only blanks are trailing padding), so the first name is
# 15 bytes and the last name, cut after 16, is 0 bytes alone; the interpreter drops every 0
# byte of the line as it reads it.
passes nul_padded         NUL    'john'     'Secret99' 'JOHN SMITH'     ' /USERSYS;JOHN;;PWRD:Secret99;TPA:512'
# tavik wrote those 0 bytes, 11 after the first name, 9 as the last name and 4 after the
# password, and nothing else differs.
node=$work/nul_padded/node
[ "$(tr -cd '\0' <"$node/TAVIK.BAT" | wc -c)" -eq 24 ] &&
  batch_of JOHN '' Secret99 | cmp -s - <(tr -d '\0' <"$node/TAVIK.BAT") ||
  { fail "TAVIK.BAT does not hold the 0-padded fields as cut:"; od -c "$node/TAVIK.BAT" | show; }
# Bytes from 128 up are handed over as they are.
passes high_bytes         blank  'j\x8eohn' 's\xe9cret' 'J\x8eOHN SM\xffITH' $' /USERSYS;J\x8eOHN;SM\xffITH;PWRD:s\xe9cret;TPA:512'
# A refused byte in the record outside the three fields, here in the full name's first-name
# part, which the last name does not take, is no concern of the run's.
passes outside_fields     blank  'john'     'Secret99' 'JO|N SMITH'     ' /USERSYS;JOHN;SMITH;PWRD:Secret99;TPA:512'

echo "== a complete run for one caller, then a failed run for the next"
case=complete_then_failed
node=$work/$case/node
new_node "$node"
caller "$node" blank 'mary' 'Rose4' 'MARY JONES'
launch "$node"
status=$?
echo "  first caller, launch-door.sh: status $status"
[ "$status" -eq 0 ] || { fail "launch-door.sh ended with status $status:"; show "$node.launch"; }
expect_door_log "$node" ' /USERSYS;MARY;JONES;PWRD:Rose4;TPA:512' ' /READSYS'
cp "$node/DOOR.LOG" "$work/$case/first_log"
# The next caller, and the settings file is gone. The launch script must stop at tavik's
# status: a stand-in dosbox first in PATH tells whether it was started.
cp "$examples/node/PCBOARD.SYS" "$node/"
caller "$node" blank 'john' 'Secret99' 'JOHN SMITH'
mv "$node/TAVIK.SET" "$work/$case/TAVIK.SET.away"
stand_in_emulator "$work/$case"
PATH=$work/$case/bin:$PATH launch "$node"
status=$?
echo "  next caller, settings file missing, launch-door.sh: status $status," \
  "TAVIK.BAT $(stat -c %s "$node/TAVIK.BAT" 2>/dev/null || echo -) bytes"
[ "$status" -eq 53 ] || { fail "launch-door.sh ended with status $status, not 53:"; show "$node.launch"; }
[ -f "$work/$case/emulator_started" ] && fail "launch-door.sh started the emulator after a failed run"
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

echo "== --help and --version through the launch script: tavik answers, and no door starts"
for word in --help --version; do
  case=launch$word
  node=$work/$case/node
  new_node "$node"
  cp "$honest_batch" "$node/TAVIK.BAT"
  stand_in_emulator "$work/$case"
  PATH=$work/$case/bin:$PATH timeout "$limit" sh "$launch" "$node" "$word" >"$node.launch" 2>&1
  status=$?
  echo "  launch-door.sh NODE $word: status $status, $(head -n 1 "$node.launch")"
  [ "$status" -eq 0 ] || fail "launch-door.sh ended with status $status, not 0"
  grep -q '^\(tavik \|Usage: tavik\)' "$node.launch" || { fail "tavik did not answer:"; show "$node.launch"; }
  [ -f "$work/$case/emulator_started" ] && fail "launch-door.sh started the emulator for $word"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "all launch batch checks passed"
