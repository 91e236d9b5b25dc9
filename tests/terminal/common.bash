# Shared by the terminal scripts. Each script runs the real program in tmux panes of a fixed
# size, each on a private tmux server, in a directory made for the script, and polls the pane
# until it shows what is expected or a time limit passes.
#
# Arguments of every script: the program, the examples directory.

set -u

TAVIK=$1
EXAMPLES=$2
export LANG=C.UTF-8
export LC_ALL=C.UTF-8

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi

WORK=$(mktemp -d)
SOCKETS=()
TIME_LIMIT=${TAVIK_TERMINAL_TIME_LIMIT:-15}

SOCKET_PATHS=()

# The server leaves its socket file behind when it is killed.
cleanup() {
  local socket
  for socket in "${SOCKETS[@]}"; do tmux -L "$socket" kill-server 2>/dev/null; done
  for socket in "${SOCKET_PATHS[@]}"; do rm -f "$socket"; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# node_dir NAME: a directory of its own with a drop file, a tail file and a settings file.
node_dir() {
  local dir="$WORK/$1"
  mkdir -p "$dir"
  if [ -f "$EXAMPLES/node/PCBOARD.SYS" ]; then
    cp "$EXAMPLES"/node/* "$dir"/
  else
    head -c 140 /dev/zero | tr '\0' 'P' >"$dir/PCBOARD.SYS"
    head -c 30 /dev/zero | tr '\0' 'D' >"$dir/TAVIK.DAT"
    local line
    for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE%s\r\n' "$line"; done >"$dir/TAVIK.SET"
  fi
  echo "$dir"
}

# start NAME COLUMNS ROWS DIR BEFORE AFTER [ARGUMENT...]
# Starts a pane of COLUMNS by ROWS that runs, in DIR, the shell text BEFORE, the program with
# the arguments, the shell text AFTER, and then waits on its terminal until the server ends.
# The program's exit status goes to $WORK/NAME.status, its standard error to $WORK/NAME.err, so
# that the pane shows the console alone; with STDERR_ON_PANE=1 standard error is the pane too.
start() {
  local name=$1 columns=$2 rows=$3 dir=$4 before=$5 after=$6
  shift 6
  local runner="$WORK/$name.run"
  {
    printf 'cd %q || exit 1\n' "$dir"
    printf '%s\n' "$before"
    printf '%q' "$TAVIK"
    local argument
    for argument in "$@"; do printf ' %q' "$argument"; done
    [ "${STDERR_ON_PANE:-0}" == 1 ] || printf ' 2>%q' "$WORK/$name.err"
    printf '\n'
    printf 'echo $? >%q\n' "$WORK/$name.status.part"
    printf 'mv %q %q\n' "$WORK/$name.status.part" "$WORK/$name.status"
    printf '%s\n' "$after"
    printf 'read -r _\n'
  } >"$runner"
  pane "$name" "$columns" "$rows" "bash --norc --noprofile $(printf %q "$runner")"
}

# pane NAME COLUMNS ROWS COMMAND: starts a pane of COLUMNS by ROWS on a server of its own that
# runs the shell text COMMAND.
pane() {
  local name=$1 columns=$2 rows=$3 command=$4
  local socket="tavik-$$-$name"
  SOCKETS+=("$socket")
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" "$command" ||
    fail "$name: tmux did not start"
  SOCKET_PATHS+=("$(tmux -L "$socket" display-message -p '#{socket_path}')")
}

# keys NAME KEY...: types the keys into the pane, as tmux send-keys names them.
keys() {
  local name=$1
  shift
  tmux -L "tavik-$$-$name" send-keys -t "$name" "$@"
}

# wait_for NAME TEXT [ROW]: waits until the pane shows TEXT on some row, or the row ROW (from
# 1) is TEXT.
wait_for() {
  local name=$1 text=$2 row=${3:-0} deadline=$((SECONDS + TIME_LIMIT))
  while :; do
    if [ "$row" == 0 ]; then
      capture "$name" | grep -qF -- "$text" && return 0
    else
      [ "$(capture "$name" | sed -n "${row}p")" == "$text" ] && return 0
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      capture "$name" >&2
      fail "$name: '$text' did not show"
    fi
    sleep 0.05
  done
}

# row NAME N: the pane's row N, counted from 1, without its trailing blanks.
row() {
  tmux -L "tavik-$$-$1" capture-pane -p -t "$1" | sed -n "$2p"
}

# expect_modes_given_back STTY_FILE: what stty -a printed shows echo and line editing on.
expect_modes_given_back() {
  grep -qE '(^| )echo( |$)' "$1" && grep -qE '(^| )icanon( |$)' "$1" ||
    fail "terminal mode not given back: $(cat "$1")"
}

# exit_status NAME: the program's exit status, once it has ended.
exit_status() {
  local name=$1 deadline=$((SECONDS + TIME_LIMIT))
  until [ -f "$WORK/$name.status" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: the program did not end"
    sleep 0.05
  done
  cat "$WORK/$name.status"
}

# diagnostic NAME: what the program wrote on standard error.
diagnostic() {
  cat "$WORK/$1.err"
}

# capture NAME: the pane's rows, one a line, with the blanks that were written kept.
capture() {
  tmux -L "tavik-$$-$1" capture-pane -p -N -t "$1"
}

# cursor NAME: the pane's cursor as ROW,COLUMN counted from 1.
cursor() {
  local position
  position=$(tmux -L "tavik-$$-$1" display-message -p -t "$1" '#{cursor_y},#{cursor_x}')
  echo "$((${position%,*} + 1)),$((${position#*,} + 1))"
}

# expect_screen NAME ROWS LINE... : waits until the pane's ROWS rows are the given lines, the
# rows after the last line given being empty.
expect_screen() {
  local name=$1 rows=$2
  shift 2
  local want
  want=$(
    local row=0 line
    for line in "$@"; do printf '%s\n' "$line"; row=$((row + 1)); done
    while [ "$row" -lt "$rows" ]; do printf '\n'; row=$((row + 1)); done
  )
  local got deadline=$((SECONDS + TIME_LIMIT))
  while :; do
    got=$(capture "$name")
    [ "$got" == "$want" ] && return 0
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "--- $name: expected" >&2
      printf '%s\n' "$want" | cat -A >&2
      echo "--- $name: the pane shows" >&2
      printf '%s\n' "$got" | cat -A >&2
      fail "$name: the pane does not show what is expected"
    fi
    sleep 0.05
  done
}

# expect_cursor NAME ROW,COLUMN
expect_cursor() {
  local got
  got=$(cursor "$1")
  [ "$got" == "$2" ] || fail "$1: cursor at $got, expected $2"
}

# text_of LENGTH: digits 1234567890 repeated to LENGTH characters.
text_of() {
  local text=""
  while [ "${#text}" -lt "$1" ]; do text+=1234567890; done
  echo "${text:0:$1}"
}

# Junk on every row of the pane, the bottom row included, before the program starts.
FILL_WITH_JUNK='seq 1 100; printf "JUNK ON THE BOTTOM ROW"'
