# shellcheck shell=bash
# Sourced by the DOS tests: node directories with DOOR.COM as the door, callers put in the drop
# file, the shipped launcher tavik-door and DOSBox, headless, as a node runs them; waits for a
# condition (wait_for, gone) and a socat listener on a free loopback port (socat_listens).
# DOOR.COM appends each command tail it is handed to C:\DOOR.LOG and greets the caller on COM1;
# the batch's own line 8 (settings line 9) writes the environment to ENV.TXT.
#   source door_node.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER
set -uo pipefail
export LC_ALL=C
# Each run changes into a node directory of its own, so the paths are made absolute.
tavik=$(readlink -m "$1")
door=$(readlink -m "$2")
examples=$(readlink -m "$3")
launcher=$(readlink -m "$4")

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
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failed checks"
    exit 1
  fi
  echo "all $1 checks passed"
}

# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; false if it never
# did within SECONDS (a whole number).
wait_for() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@"; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }
# said_or_gone TEXT FILE PID: FILE holds TEXT, or the process that would write it has ended.
# FILE may not be there yet: a process started in the background opens its own redirection.
said_or_gone() { grep -qsF -- "$1" "$2" || gone "$3"; }
# some_port: a loopback port to try; one that is taken makes its listener fail, and then
# another is tried.
some_port() { echo $((20000 + RANDOM % 40000)); }

# socat_listens LOG LISTEN_OPTIONS ADDRESS [SOCAT_OPTION...]: socat on a free loopback port,
# `socat -d -d SOCAT_OPTION... TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,LISTEN_OPTIONS ADDRESS`
# with its log in LOG; LISTEN_OPTIONS may be empty. socat says that it listens once its socket
# is bound, and ends at once when the port is taken: then another port is tried, ten in all.
# Sets port and listener (socat's process). No free port is a test fault (status 2).
socat_listens() {
  local log=$1 options=$2 address=$3 _
  shift 3
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$(some_port)
    socat -d -d "$@" "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr${options:+,$options}" "$address" \
      2>"$log" &
    listener=$!
    wait_for 10 said_or_gone 'listening on' "$log" "$listener"
    grep -q 'listening on' "$log" && return 0
    kill "$listener" 2>/dev/null
    wait "$listener" 2>/dev/null
  done
  echo "test fault: socat found no free loopback port to listen on:" >&2
  cat "$log" >&2
  exit 2
}

# The node has no display and the sysop's HOME is empty: the launcher must run DOSBox headless
# by itself and leave HOME as it found it. Its private directories go under the test's TMPDIR.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER
mkdir "$work/home" "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp TAVIK=$tavik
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

# put_field FILE OFFSET WIDTH TEXT: writes TEXT (printf %b escapes, so \r, \n, \x1a and \x00
# stand for those bytes) at OFFSET of FILE and pads it to WIDTH bytes with blanks.
put_field() {
  local file=$1 offset=$2 width=$3 text=$4 length
  length=$(printf '%b' "$text" | wc -c)
  [ "$length" -le "$width" ] || { echo "test fault: '$text' is wider than $width" >&2; exit 2; }
  { printf '%b' "$text"; head -c $((width - length)) /dev/zero | tr '\0' ' '; } |
    dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# caller DIR FIRST PASSWORD FULL_NAME: puts the caller's first name field (offsets 25 to 39),
# password field (40 to 51) and full-name field (84 to 108) in the node's drop file.
caller() {
  put_field "$1/PCBOARD.SYS" 25 15 "$2"
  put_field "$1/PCBOARD.SYS" 40 12 "$3"
  put_field "$1/PCBOARD.SYS" 84 25 "$4"
}

# door_node DIR DOOR: a node (new_node's) whose door, settings line 8, is C:\DOOR from the
# stand-in doors in $doors.
door_node() {
  local lines=("${settings_lines[@]}")
  new_node "$1"
  # shellcheck disable=SC2154 # doors: set by the test that runs the stand-in doors
  cp "$doors/$2" "$1/"
  lines[7]="C:\\$2"
  printf '%s\r\n' "${lines[@]}" >"$1/TAVIK.SET"
}

# Sections or rows whose programs are missing here are skipped (and noted in skipped); the
# others still run.
skipped=()
# need PROGRAM...: true when each is installed; otherwise the case is noted as skipped. A
# telnet client must be GNU inetutils', whose line mode and escape command the tests take as
# they are.
need() {
  local program
  for program; do
    if ! command -v "$program" >/dev/null; then
      echo "  skipped: $program is not installed"
      skipped+=("$case (no $program)")
      return 1
    fi
  done
  if [[ " $* " == *" telnet "* ]] && ! telnet --version 2>&1 | grep -q inetutils; then
    echo "  skipped: the telnet client is not GNU inetutils'"
    skipped+=("$case (no inetutils telnet)")
    return 1
  fi
}

# other_user: another user than the test's, for what permission bits must bind: as root (whom
# they do not bind), the unprivileged user 65534. Sets as_other_user to the command prefix that
# runs as that user with TAVIK naming a tavik it can run, and other_launcher to a tavik-door it
# can run: copies in $work/programs, since the build tree may lie where only its owner may
# search (a clone under mktemp -d); $work is opened to others' search for them. False, with
# the reason in no_other_user, where no other user can be had.
other_user() {
  local programs=$work/programs
  as_other_user=() other_launcher=
  if [ "$(id -u)" -ne 0 ]; then
    no_other_user="only root can run a program as another user"
    return 1
  fi
  if ! command -v setpriv >/dev/null; then
    no_other_user="setpriv (util-linux) is not installed: it runs a program as another user"
    return 1
  fi
  if [ ! -d "$programs" ]; then
    mkdir "$programs"
    install -m 755 "$launcher" "$tavik" "$programs/"
  fi
  chmod 755 "$work" "$programs"
  as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env "TAVIK=$programs/tavik")
  if ! "${as_other_user[@]}" test -x "$programs/tavik-door"; then
    as_other_user=()
    no_other_user="user 65534 cannot reach $programs: a directory above it may not be searched"
    return 1
  fi
  other_launcher=$programs/tavik-door
}

# listing DIR: each file's checksum and name, to see what an emulator run made or changed.
listing() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2); }

# launch NODE [OPTION...]: the shipped launcher, DOSBox included, within the time limit, as
# `tavik-door OPTION... NODE`; what it prints goes to NODE.launch.
launch() {
  local node=$1
  shift
  timeout "$limit" "$launcher" "$@" "$node" >"$node.launch" 2>&1 </dev/null
}

# expect_launched NODE STATUS: the launcher ended with 0 after one line for the door's start
# and one for DOSBox's end, and showed none of DOSBox's output.
expect_launched() {
  [ "$2" -eq 0 ] || { fail "tavik-door ended with status $2:"; show "$1.launch"; return; }
  grep -q '^tavik-door: starting the door in DOSBox on ' "$1.launch" &&
    grep -qx 'tavik-door: the door ended: dosbox exited with status 0' "$1.launch" ||
    { fail "tavik-door did not say that the door started and ended:"; show "$1.launch"; }
  grep -q 'DOSBox version' "$1.launch" && { fail "tavik-door showed DOSBox's output unasked"; }
}

# stand_in_emulator DIR [STATUS]: a dosbox in DIR/bin, to be put first in PATH, that only
# notes in DIR/emulator_started that tavik-door started it, says so, and exits with STATUS
# (default 0); with 0 it has run the batch to its end, as the step after the batch's D:\ENDED
# in tavik-door's private directory tells.
stand_in_emulator() {
  mkdir "$1/bin"
  printf '#!/bin/sh\necho started >"%s"\necho "stand-in dosbox: exiting with %s"\n[ %s -ne 0 ] || printf E >dos/ENDED\nexit %s\n' \
    "$1/emulator_started" "${2:-0}" "${2:-0}" "${2:-0}" >"$1/bin/dosbox"
  chmod +x "$1/bin/dosbox"
}

# What a caller whom the board takes back after the session gets last (--stdio, --socket-fd),
# in caller.py's escapes: attributes off, the whole screen scrolling (the cursor kept where it
# is), the cursor shown.
handed_back='\x1b[0m\x1b7\x1b[r\x1b8\x1b[?25h'

# demo_frame TEXT...: the sample door DEMO.COM's frame of code page 437's double box lines
# around TEXT's lines (ASCII), as UTF-8 text: as a UTF-8 terminal shows it drawn right.
demo_frame() {
  local across line
  across=$(printf '═%.0s' {1..54})
  printf '╔%s╗\n' "$across"
  for line; do printf '║ %-52s ║\n' "$line"; done
  printf '╚%s╝\n' "$across"
}

# expect_door_log DIR TAIL...: the door was started once for each TAIL, in order, and handed
# exactly that command tail.
expect_door_log() {
  local dir=$1
  shift
  printf '%s\r\n' "$@" >"$dir.expected_log"
  if [ ! -f "$dir/DOOR.LOG" ]; then
    fail "the door never ran (no DOOR.LOG); the launcher or DOSBox said:"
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

# hold_node NODE DIR: another holder of NODE's lock, as a session would hold it, until DIR/release
# is made (release_node). Sets holder (its process).
hold_node() {
  # shellcheck disable=SC2016 # the holder's own $1 and $2
  flock -x "$1" sh -c 'echo >"$1"; while [ ! -e "$2" ]; do sleep 0.05; done' sh \
    "$2/locked" "$2/release" &
  holder=$!
  wait_for 10 test -e "$2/locked" || fail "flock did not take the lock"
}
# release_node DIR: hold_node's holder lets the lock go, and has ended.
release_node() {
  touch "$1/release"
  wait "$holder"
}

# our_emulators: the live DOSBox processes of this test: those that run in a private
# directory under its TMPDIR (even one removed since). Zombies have no directory.
our_emulators() {
  local pid directory
  for pid in $(pgrep -x dosbox); do
    directory=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
    case $directory in "$TMPDIR"/*) echo "$pid" ;; esac
  done
}
lock_free() { flock -n -x "$1" true; }

# expect_session_over NODE: what a session leaves: no emulator, the node's lock free (within
# 10 s: a session's tavik-door that a bridge ran may still be ending when its status is seen),
# the batch that tavik wrote cut to 0 bytes, no private directory in TMPDIR, HOME untouched.
expect_session_over() {
  local node=$1 left
  left=$(our_emulators)
  [ -z "$left" ] || { fail "emulators still run:"; ps -o pid,stat,args -p "${left//$'\n'/,}" | show; }
  wait_for 10 lock_free "$node" || fail "the node's lock is still held"
  if [ ! -f "$node/TAVIK.BAT" ]; then
    fail "no TAVIK.BAT in the node: tavik never wrote the batch"
  elif [ -s "$node/TAVIK.BAT" ]; then
    fail "TAVIK.BAT was left with $(wc -c <"$node/TAVIK.BAT") bytes, the password among them"
  fi
  expect_home_untouched
}

# expect_said FILE LINE: tavik-door said LINE (a whole line of FILE).
expect_said() {
  grep -qxF "$2" "$1" || { fail "tavik-door did not say \"$2\":"; show "$1"; }
}

# expect_home_untouched: nothing that the launcher or DOSBox ran made a file in HOME, and the
# launcher removed its private directories.
expect_home_untouched() {
  [ -z "$(ls -A "$HOME")" ] || { fail "files appeared in HOME:"; (cd "$HOME" && find .) | show; }
  [ -z "$(ls -A "$TMPDIR")" ] || { fail "the launcher left files in TMPDIR:"; (cd "$TMPDIR" && find .) | show; }
}
