#!/bin/bash
# Ctrl-Z stops the run with the terminal given back: while it is stopped the shell's screen is
# whole (no scroll region left behind, echo and line editing on), and after fg the run takes the
# terminal again and comes to its end. The settings file is the terminal itself, so the run
# waits for its lines, typed after fg.
source "$(dirname "$0")/common.bash"

node=$(node_dir node)
rm -f "$node/TAVIK.SET"
ln -s /dev/tty "$node/TAVIK.SET"
name=shell
socket="tavik-$$-$name"
SOCKETS+=("$socket")
tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
  "cd $(printf %q "$node") && PS1='$ ' bash --norc --noprofile -i" || fail "tmux did not start"
SOCKET_PATHS+=("$(tmux -L "$socket" display-message -p '#{socket_path}')")
keys() { tmux -L "$socket" send-keys -t "$name" "$@"; }

# wait_until TEXT ROW: until the pane's row ROW (from 1, or 0 for any row) shows TEXT.
wait_until() {
  local deadline=$((SECONDS + TIME_LIMIT))
  while :; do
    if [ "$2" == 0 ]; then
      capture "$name" | grep -qF -- "$1" && return 0
    else
      [ "$(capture "$name" | sed -n "$2p")" == "$1" ] && return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || { capture "$name" >&2; fail "'$1' did not show"; }
    sleep 0.05
  done
}

# The terminal hands the run a carriage return as it is, to end each settings line.
keys "stty -icrnl; $(printf %q "$TAVIK") 2>$(printf %q "$WORK/err")" Enter
wait_until "Reading in .set and Writing TAVIK.BAT" 0
keys C-z
wait_until "Stopped" 0

# Stopped: the shell has its terminal as it was.
keys "stty -a > $(printf %q "$WORK/stty"); seq 1 60" Enter
wait_until "60" 24
prompt=$(capture "$name" | sed -n 25p)
[[ $prompt == '$ '* ]] || { capture "$name" >&2; fail "the bottom row is '$prompt', not the prompt"; }
grep -qE '(^| )echo( |$)' "$WORK/stty" && grep -qE '(^| )icanon( |$)' "$WORK/stty" ||
  fail "echo and line editing are off while the run is stopped: $(cat "$WORK/stty")"

# Continued: the run reads its nine lines from the terminal, unechoed, and ends.
keys "fg; echo \"status \$?\"" Enter
sleep 0.3
for line in 1 2 3 4 5 6 7 8 9; do keys "LINE$line" Enter; done
wait_until "status 0" 0
batch=$(tr -d '\r' <"$node/TAVIK.BAT" | sed -n 7p)
[[ $batch == "LINE8 /USERSYS;"*";TPA:LINE7" ]] || fail "batch line 7 is '$batch'"
if capture "$name" | grep -q "LINE3"; then fail "the typed lines were echoed"; fi
echo "ok: stopped with the terminal given back, continued to the end"
