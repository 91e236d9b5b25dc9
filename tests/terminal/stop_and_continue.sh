#!/bin/bash
# Ctrl-Z stops the run with the terminal given back: while it is stopped the shell's screen is
# whole (no scroll region left behind, echo and line editing on), and after fg the run takes the
# terminal again and comes to its end. The settings file is the terminal itself, so the run
# waits for its lines, typed after fg.
source "$(dirname "$0")/common.bash"

# wait_for_run_mode TTY: waits until the run is the terminal's front job again and has taken
# it with echo off, as it does when it goes on.
wait_for_run_mode() {
  local tty=$1 pid
  for _ in $(seq 1 200); do
    pid=$(ps -t "${tty#/dev/}" -o pid=,comm= | awk '$2 == "tavik" { print $1 }')
    if [ -n "$pid" ] && [ "$(ps -o tpgid= -p "$pid")" = "$(ps -o pgid= -p "$pid")" ] &&
      stty -F "$tty" -a | grep -qw -- -echo; then
      return 0
    fi
    sleep 0.05
  done
  capture shell >&2
  fail "the run did not take the terminal again"
}

node=$(node_dir node)
rm -f "$node/TAVIK.SET"
ln -s /dev/tty "$node/TAVIK.SET"
pane shell 80 25 "cd $(printf %q "$node") && PS1='$ ' bash --norc --noprofile -i"

# The terminal hands the run a carriage return as it is, to end each settings line.
keys shell "stty -icrnl; $(printf %q "$TAVIK") 2>$(printf %q "$WORK/err")" Enter
wait_for shell "Reading in .set and Writing TAVIK.BAT"
keys shell C-z
wait_for shell "Stopped"

# Stopped: the shell has its terminal as it was.
keys shell "stty -a > $(printf %q "$WORK/stty"); seq 1 60" Enter
wait_for shell "60" 24
prompt=$(row shell 25)
[[ $prompt == '$'* ]] || { capture shell >&2; fail "the bottom row is '$prompt', not the prompt"; }
expect_modes_given_back "$WORK/stty"

# Continued: the run reads its nine lines from the terminal, unechoed, and ends.
keys shell "fg; echo \"status \$?\"" Enter
wait_for_run_mode "$(tmux -L "tavik-$$-shell" display-message -p -t shell '#{pane_tty}')"
for line in 1 2 3 4 5 6 7 8 9; do keys shell "LINE$line" Enter; done
wait_for shell "status 0"
batch=$(tr -d '\r' <"$node/TAVIK.BAT" | sed -n 7p)
[[ $batch == "LINE8 /USERSYS;"*";TPA:LINE7" ]] || fail "batch line 7 is '$batch'"
if capture shell | grep -q "LINE3"; then fail "the typed lines were echoed"; fi
echo "ok: stopped with the terminal given back, continued to the end"

# Stopped, then sent on in the background, the run leaves the terminal to the shell; a signal
# that ends it there ends it, the batch cut, instead of stopping it again on the terminal. Its
# settings come from another terminal here, which a job in the background may wait on.
pane other 80 25 "sleep 60"
other_tty=$(tmux -L "tavik-$$-other" display-message -p -t other '#{pane_tty}')
rm -f "$node/TAVIK.SET"
ln -s "$other_tty" "$node/TAVIK.SET"
keys shell "clear; $(printf %q "$TAVIK") 2>$(printf %q "$WORK/err2")" Enter
wait_for shell "Reading in .set and Writing TAVIK.BAT"
keys shell C-z
wait_for shell "Stopped"
# Once it sleeps, it has gone on in the background and waits there for its settings lines.
keys shell "bg; while ! ps -o stat= -p \$(jobs -p %1) | grep -q '^S'; do :; done; kill -TERM %1; wait %1; echo \"ended \$?\"" Enter
wait_for shell "ended 143"
[ ! -s "$node/TAVIK.BAT" ] || fail "the batch of the run ended by the signal is not empty"
echo "ok: sent on in the background, ended there by SIGTERM"
