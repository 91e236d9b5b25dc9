#!/usr/bin/env bash
# A run ended halfway by a signal gives the terminal back: echo and line editing on again, and
# no scroll region left behind. The settings file is the terminal itself, so the run waits for
# its first line's keys after message 5 until the signal comes.
#   interrupted.sh TAVIK_BINARY EXAMPLES_DIR
set -euo pipefail
tavik=$1
examples=$2
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket=none
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

screen() { tmux -L "$socket" capture-pane -p; }
wait_for() {  # text
  for _ in $(seq 1 100); do
    screen | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: '$1' did not appear; the screen:"; screen; exit 1
}

for how in C-c TERM HUP; do
  node="$work/$how"
  mkdir "$node"
  cp "$examples"/node/PCBOARD.SYS "$examples"/node/TAVIK.DAT "$node"/
  ln -s /dev/tty "$node/TAVIK.SET"
  # A copy of its own, so that the signal finds this run and no other.
  program="$work/tavik-$how"
  cp "$tavik" "$program"
  tmux -L "$socket" kill-server 2>/dev/null || true
  socket="tavik-interrupted-$$-$how"
  # The pane's shell stays behind tavik, so that what follows the signal shows on the screen.
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "trap : INT; cd '$node' && LANG=C.UTF-8 '$program'; stty -a > '$node/stty'; seq 1 39; printf 40; sleep 30"
  wait_for "Reading in .set and Writing TAVIK.BAT"
  case $how in
    C-c) tmux -L "$socket" send-keys C-c ;;
    *) pkill -"$how" -f "^$program\$" ;;
  esac
  wait_for "40"
  grep -qE '(^| )echo( |$)' "$node/stty" && grep -qE '(^| )icanon( |$)' "$node/stty" ||
    { echo "FAIL ($how): terminal mode not given back"; cat "$node/stty"; exit 1; }
  bottom=$(screen | sed -n 25p)
  [ "$bottom" = 40 ] || { echo "FAIL ($how): bottom row '$bottom', want 40"; screen; exit 1; }
  echo "ok: ended by $how, terminal given back"
done
