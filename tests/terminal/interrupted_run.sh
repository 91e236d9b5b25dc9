#!/bin/bash
# A run ended halfway by a signal gives the terminal back: echo and line editing on again, and
# no scroll region left behind. The settings file is the terminal itself, so the run waits for
# its first line's keys after message 5 until the signal comes.
source "$(dirname "$0")/common.bash"

for how in C-c TERM HUP; do
  node=$(node_dir "$how")
  rm -f "$node/TAVIK.SET"
  ln -s /dev/tty "$node/TAVIK.SET"
  # A copy of its own, so that the signal finds this run and no other.
  program="$WORK/tavik-$how"
  cp "$TAVIK" "$program"
  # The pane's shell stays behind tavik, so that what follows the signal shows on the screen.
  pane "$how" 80 25 "trap : INT; cd '$node' && '$program'; stty -a > '$WORK/$how.stty'; seq 1 39; printf 40; sleep 30"
  wait_for "$how" "Reading in .set and Writing TAVIK.BAT"
  case $how in
    C-c) keys "$how" C-c ;;
    *) pkill -"$how" -f "^$program\$" ;;
  esac
  wait_for "$how" "40"
  expect_modes_given_back "$WORK/$how.stty"
  bottom=$(row "$how" 25)
  [ "$bottom" = 40 ] || { capture "$how" >&2; fail "$how: bottom row '$bottom', want 40"; }
  echo "ok: ended by $how, terminal given back"
done
