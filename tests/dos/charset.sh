#!/usr/bin/env bash
# The caller's character set: GLYPH.COM, which says the DOS environment's CHARSET, draws a box
# in code page 437 and answers each byte with its value, for callers on a UTF-8 terminal in
# tmux (inetutils telnet and plink -telnet through --listen, and tavik-door on the terminal
# itself with --stdio --charset auto): the set found, the box drawn right, é typed reaching the
# door as 82h and Backspace as BS, the form feed clearing the screen, a small window told, and a
# --stdio terminal given back with the whole screen scrolling, the cursor shown and attributes
# off. Then callers that are scripts, on a socket pair: one that answers nothing (CP437 after
# the bound), a terminal type that names a BBS terminal and no cursor answer (CP437, the type saying why), and
# --charset utf-8 given (no question asked).
#   charset.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DOORS_DIR
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
doors=$(readlink -m "$5")
[ -f "$doors/GLYPH.COM" ] || skip "GLYPH.COM was not assembled ($doors): nasm is not installed"
caller_py=$(readlink -m "$(dirname "$0")/caller.py")
export TMUX_TMPDIR=$work/tmux
mkdir "$TMUX_TMPDIR"
trap 'for server in "$TMUX_TMPDIR"/tmux-*/*; do [ -S "$server" ] && tmux -S "$server" kill-server; done 2>/dev/null
  kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

goodbye='GLYPH DOOR: GOODBYE'
# What the door draws, as a UTF-8 terminal shows it and as the door's own bytes (caller.py's
# escapes), and the same in UTF-8.
box=('╔══════╗' '║café░▒▓█║' '╚══════╝')
door_box='\r\n\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xbb\r\n\xbacaf\x82\xb0\xb1\xb2\xdb\xba\r\n\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xbc\r\n'
utf8_box='\r\n\xe2\x95\x94'$(for _ in 1 2 3 4 5 6; do printf '%s' '\xe2\x95\x90'; done)'\xe2\x95\x97\r\n'
utf8_box+='\xe2\x95\x91caf\xc3\xa9\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88\xe2\x95\x91\r\n'
utf8_box+='\xe2\x95\x9a'$(for _ in 1 2 3 4 5 6; do printf '%s' '\xe2\x95\x90'; done)'\xe2\x95\x9d\r\n'
farewell='\r\nGLYPH DOOR: GOODBYE\r\n\x1b[3;10r\x1b[?25l\x1b[7m'
offers='\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f'
question='\r\xc3\xa9\x1b[6n\r\x1b[K'

# A tmux server of DIR's on a UTF-8 terminal, COLUMNS by LINES, running COMMAND.
call() {
  server=$(basename "$1")_$$
  terminal new-session -d -x "$2" -y "$3" "$4"
}
terminal() { LC_ALL=C.UTF-8 tmux -u -L "$server" -f /dev/null "$@"; }
screen() { terminal capture-pane -p -J; }
shows() { [ "$(screen | grep -cF -- "$2")" -ge "$1" ]; }

terminals() {
  echo "== callers on a UTF-8 terminal: the set found, the box drawn right, keys as the door reads them"
  local row way columns lines dir node listener command failed_before
  #         way     columns lines
  for row in 'telnet  80      24' 'plink   60      20' 'stdio   80      24'; do
    read -r way columns lines <<<"$row"
    case="$way on $columns by $lines"
    [ "$way" = stdio ] || need "$way" || continue
    dir=$work/terminals/$way
    node=$dir/node
    failed_before=$failures
    mkdir -p "$dir/home"
    door_node "$node" GLYPH.COM
    if [ "$way" = stdio ]; then
      call "$dir" "$columns" "$lines" \
        "$(printf '%q --stdio --charset auto %q 2>%q; ended=$?; printf "\\033[2J\\033[H"; echo SESSION ENDED $ended; sleep 600' "$launcher" "$node" "$dir/door.err")"
    else
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$(some_port)
        "$launcher" --listen "$port" --hangup-grace 1 "$node" >"$dir/door.out" 2>"$dir/door.err" </dev/null &
        listener=$!
        wait_for 10 said_or_gone "waiting for a telnet caller" "$dir/door.err" "$listener"
        grep -q "waiting for a telnet caller" "$dir/door.err" && break
        wait "$listener"
      done
      command="telnet 127.0.0.1 $port"
      [ "$way" = plink ] && command="plink -telnet -P $port 127.0.0.1"
      call "$dir" "$columns" "$lines" "HOME=$dir/home TMPDIR=$dir/home $command; echo SESSION ENDED; sleep 600"
    fi
    wait_for 30 shows 1 "GLYPH DOOR IN UTF-8" || fail "the door did not say UTF-8"
    wait_for 5 shows 1 "${box[2]}"
    for line in "${box[@]}"; do shows 1 "$line" || fail "the box's line $line is not shown"; done
    terminal send-keys -l 'é'
    wait_for 10 shows 1 '<82>' || fail "é did not reach the door as 82h"
    terminal send-keys BSpace
    wait_for 10 shows 1 '<08>' || fail "Backspace did not reach the door as BS"
    if [ "$columns" -lt 80 ]; then
      shows 1 "Your window is $columns columns by $lines lines; this door is drawn for 80 by 25." ||
        fail "the caller was not told of the small window"
      grep -qE "^tavik-door: the caller's terminal: type .+, window $columns by $lines$" "$dir/door.err" ||
        { fail "the window was not logged:"; show "$dir/door.err"; }
    fi
    terminal send-keys -l c
    wait_for 10 shows 1 CLEARED || fail "the door's form feed was not followed by its text"
    [ "$(screen | head -n 1)" = CLEARED ] && ! shows 1 "GLYPH DOOR IN" ||
      { fail "the form feed did not clear the screen and go home:"; screen | show; }
    terminal send-keys -l q
    # The door's second start, on a screen its form feed cleared.
    wait_for 10 shows 1 "GLYPH DOOR IN UTF-8" || fail "the door did not start again"
    terminal send-keys -l q
    wait_for 20 shows 1 'SESSION ENDED' || fail "the door's end did not end the session"
    [ "$way" = stdio ] || { wait_for 10 gone "$listener"; wait "$listener"; }
    if [ "$way" = stdio ]; then
      # The door left a scrolling region, the cursor hidden and reverse video: the caller's
      # terminal is given back without them.
      local state
      state=$(terminal display -p '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
      [ "$state" = "0,$((lines - 1)),1" ] ||
        fail "the terminal was given back with its scrolling region, cursor at $state"
      # The screen is cleared after the session: only its last line can have attributes.
      terminal capture-pane -p -e | grep -qF $'\e[7m' &&
        fail "the terminal was given back in reverse video"
      shows 1 'SESSION ENDED 0' || fail "the session did not end with 0"
    fi
    grep -qF "the caller's characters in utf-8 (found: one character of two bytes moved the terminal's cursor 1 column)" \
      "$dir/door.err" || { fail "the session did not say the set it found:"; show "$dir/door.err"; }
    printf '  %-20s %s\n' "$case:" "$(grep -o "the caller's characters in .*" "$dir/door.err")"
    [ "$failures" -eq "$failed_before" ] || { echo "  the caller's screen:"; screen | grep -v '^$' | show; }
    terminal kill-server 2>/dev/null
    expect_session_over "$node"
  done
}

# script CASE OPTION... -- STEP...: GLYPH.COM with `tavik-door --socket-fd 7 OPTION...`, the
# caller on a socket pair taking STEPs, then its two q's; its lines must say the set as LINE.
script() {
  case=$1
  local dir=$work/scripts/$1 node=$work/scripts/$1/node options=() said
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  need python3 || return
  door_node "$node" GLYPH.COM
  timeout "$limit" python3 "$caller_py" pair:7 "$dir/received" "$@" -- \
    "$launcher" "${options[@]}" --socket-fd 7 "$node" 2>"$dir/caller.err"
  [ -s "$dir/caller.err" ] && { fail "the caller's side did not get what it expected:"; show "$dir/caller.err"; }
  status=$(cat "$dir/received.status" 2>/dev/null || echo none)
  said=$(grep -o "the caller's characters in .*" "$dir/received.output")
  printf '  %-22s status %s, %s\n' "$case:" "$status" "$said"
  [ "$status" = 0 ] || { fail "tavik-door ended with status $status:"; show "$dir/received.output"; }
  expect_session_over "$node"
}

scripts() {
  echo "== callers that are scripts: no answer, a BBS terminal's type, a set given"
  # Each door runs twice (the batch's two starts): q ends each, the second's with the reset.
  local again=(send:q "next:$farewell" 'until:GLYPH DOOR IN' send:q "until:$farewell" "next:$handed_back" end)
  # Nothing answers: after the bound, the door's bytes as they are, its form feed too.
  script no_answer --telnet -- "next:$offers$question" "next:GLYPH DOOR IN CP437$door_box" \
    'send:\xc3\xa9' 'next:<C3><A9>' 'send:\x7f' 'next:<08>' send:c 'next:\x0cCLEARED\r\n' "${again[@]}"
  grep -qF "the caller's characters in cp437 (nothing found: the terminal did not answer within 1000 ms)" \
    "$work/scripts/$case/received.output" || fail "the session did not say it found nothing"
  # The terminal names itself a BBS terminal and its cursor answers nothing: its bytes as
  # they are, the type saying why.
  script bbs_terminal --telnet -- "next:$offers$question" 'send:\xff\xfb\x18\xff\xfc\x1f' \
    'next:\xff\xfa\x18\x01\xff\xf0' 'send:\xff\xfa\x18\x00ANSI-BBS\xff\xf0' \
    "next:GLYPH DOOR IN CP437$door_box" 'send:\xc9' 'next:<C9>' "${again[@]}"
  grep -qF "the caller's characters in cp437 (found: the terminal calls itself ANSI-BBS)" \
    "$work/scripts/$case/received.output" || fail "the session did not say the type it found"
  expect_said "$work/scripts/$case/received.output" "tavik-door: the caller's terminal: type ANSI-BBS, window not told"
  # Given, the set wins: nothing is asked, and the door draws in UTF-8 for a caller that would
  # have answered nothing.
  script given --charset utf-8 -- "next:GLYPH DOOR IN UTF-8$utf8_box" 'send:\xc3\xa9' 'next:<82>' \
    'send:\xe2\x82\xac' 'next:<3F>' send:c 'next:\x1b[2J\x1b[HCLEARED\r\n' "${again[@]}"
  grep -qF "the caller's characters in utf-8 (given)" "$work/scripts/$case/received.output" ||
    fail "the session did not say the set was given"
}

# listened CASE -- STEP...: GLYPH.COM with `tavik-door --listen PORT --log LOG`, the caller
# dialling it and taking STEPs; sets dir and status.
listened() {
  case=$1
  dir=$work/listened/$1
  shift 2
  local node=$dir/node port
  door_node "$node" GLYPH.COM
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  timeout "$limit" python3 "$caller_py" "dial:$port" "$dir/received" "$@" -- \
    "$launcher" --listen "$port" --hangup-grace 1 --log "$dir/door.log" "$node" 2>"$dir/caller.err"
  [ -s "$dir/caller.err" ] && { fail "the caller's side did not get what it expected:"; show "$dir/caller.err"; }
  status=$(cat "$dir/received.status" 2>/dev/null || echo none)
  printf '  %-22s status %s\n' "$case:" "$status"
  expect_session_over "$node"
}

listeners() {
  echo "== --listen callers: a terminal type of C1 controls shown escaped, a hang-up while asked"
  need python3 || return
  # CSI, OSC and ST in UTF-8, then CSI as one byte: none reaches the sysop's terminal or log.
  local type='xterm\xc2\x9b2J\xc2\x9d0;x\xc2\x9c\x9b7m'
  listened c1_type -- "next:$offers$question" 'send:\xff\xfb\x18\xff\xfc\x1f' \
    'next:\xff\xfa\x18\x01\xff\xf0' 'send:\xff\xfa\x18\x00'"$type"'\xff\xf0\x1b[1;2R' \
    'until:GLYPH DOOR IN UTF-8' send:q 'until:GOODBYE' 'until:GLYPH DOOR IN' send:q "until:$farewell" end
  [ "$status" = 0 ] || { fail "tavik-door ended with status $status:"; show "$dir/received.output"; }
  for file in "$dir/received.output" "$dir/door.log"; do
    LC_ALL=C grep -q "$(printf '[\x80-\x9f]')" "$file" && fail "$(basename "$file") holds a raw C1 byte"
    grep -qF 'type xterm\xc2\x9b2J\xc2\x9d0;x\xc2\x9c\x9b7m, window not told' "$file" ||
      { fail "$(basename "$file") does not show the type escaped:"; show "$file"; }
  done
  # The caller reads the offers and the question and hangs up: no door, the hang-up's status.
  listened hung_up -- "next:$offers$question" close
  [ "$status" = 81 ] || { fail "tavik-door ended with status $status, not 81:"; show "$dir/received.output"; }
  expect_said "$dir/received.output" \
    "tavik-door: the caller hung up while its terminal was asked; the door is not started"
  grep -qE 'starting the door|never dialled' "$dir/received.output" &&
    { fail "a door was started for a caller who had gone:"; show "$dir/received.output"; }
}

asked_and_signalled() {
  echo "== a signal while the caller's terminal is asked: 128+n at once, no door"
  case=signalled
  need python3 || return
  local dir=$work/signalled node=$work/signalled/node caller pid
  door_node "$node" GLYPH.COM
  mkdir -p "$dir"
  python3 "$caller_py" pair:7 "$dir/received" "next:$offers$question" -- \
    "$launcher" --telnet --socket-fd 7 "$node" 2>"$dir/caller.err" &
  caller=$!
  # The caller answers nothing: the signal comes while tavik-door waits out its second.
  wait_for 20 grep -qs '6n' "$dir/received" || fail "the terminal was not asked"
  pid=$(ps -o pid= --ppid "$caller")
  [ -n "$pid" ] && kill -TERM $pid
  wait_for 20 gone "$caller" || kill "$caller"
  wait "$caller"
  status=$(cat "$dir/received.status" 2>/dev/null || echo none)
  echo "  status $status"
  [ "$status" = 143 ] || { fail "tavik-door ended with status $status, not 143:"; show "$dir/received.output"; }
  expect_said "$dir/received.output" \
    "tavik-door: ended by signal TERM while asking the caller's terminal; the door is not started"
  grep -q 'starting the door' "$dir/received.output" && fail "the door was started"
  expect_session_over "$node"
}

terminals
scripts
listeners
asked_and_signalled

if [ "${#skipped[@]}" -gt 0 ] && [ "$failures" -eq 0 ]; then
  skip "rows skipped: ${skipped[*]}"
fi
finish "character set"
