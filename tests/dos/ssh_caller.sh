#!/usr/bin/env bash
# A caller through OpenSSH's own server, as a sysop sets one up for the board's users: sshd's
# Match User block forces `tavik-door --stdio --charset auto ... NODE` on the door's user, with
# a terminal allocated, the caller's LANG and LC_* accepted and no forwarding, and a real
# `ssh -t` client in a UTF-8 tmux is the caller. The caller sees the sample door's greeting in
# its frame of box lines, drawn whole as tavik-door finds the terminal UTF-8, each key echoed
# once and q answered without Enter; ssh hands back tavik-door's status, and the session's
# lines are in its --log. A second login meanwhile is told that the node is busy, a tunnel
# through the login is refused, and a caller whose ssh is cut off in the door has hung up.
# sshd runs on a loopback port of its own, from a configuration, host key and authorized key
# made here, never the host's, and as the door's user, a user made for the test (so the test
# runs as root, else skips), in the terminals' group: a server started by root switches to
# that user at the login, so the session is the same, and this one needs no privilege-
# separation directory on the host and writes no login records there, while the terminal it
# allocates is the user's and the tty group's as sshd wants it. The user goes with the test.
#   ssh_caller.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DEMO_COM
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
demo=$(readlink -m "$5")
[ -f "$demo" ] || skip "DEMO.COM was not assembled ($demo): nasm is not installed"
for tool in tmux flock ssh ssh-keygen; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-packages.sh test installs it)"
done
# sshd must be started by its absolute path, and lies outside an ordinary user's PATH.
sshd=$(PATH=$PATH:/usr/sbin:/sbin command -v sshd) ||
  skip "sshd is not installed (scripts/install-packages.sh test installs openssh-server)"
locale -a 2>/dev/null | grep -qix 'C.utf-\?8' || skip "the C.UTF-8 locale is missing"

[ "$(id -u)" -eq 0 ] || skip "the test makes a user of its own for the door, which takes root"
for tool in useradd userdel setpriv pgrep pkill; do
  command -v "$tool" >/dev/null || skip "$tool is missing: the test makes a user of its own for the door"
done
getent group tty >/dev/null || skip "there is no tty group for the terminals that sshd allocates"
export TMUX_TMPDIR=$work/tmux
mkdir "$TMUX_TMPDIR"
server=ssh_caller
user=tavik-ssh-$$
made_user=
sshd_pid=
stop_sshd() {
  [ -n "$sshd_pid" ] || return 0
  kill "$sshd_pid" 2>/dev/null
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=
}
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null
  stop_sshd
  if [ -n "$made_user" ]; then
    # Whatever a failed session left running as the test's user ends with it.
    pkill -KILL -U "$made_user" 2>/dev/null
    wait_for 10 user_idle
    userdel "$made_user" 2>/dev/null || echo "test fault: the test's user $made_user could not be removed" >&2
  fi
  rm -rf "$work"
}
user_idle() { ! pgrep -U "$made_user" >/dev/null; }
trap cleanup EXIT
useradd --system --no-create-home --no-user-group --gid nogroup --home-dir "$work/door" \
  --shell /bin/sh --no-log-init "$user" 2>"$work/useradd.err" ||
  skip "no user could be made for the door: $(cat "$work/useradd.err")"
made_user=$user
as_user=(setpriv --reuid="$user" --regid=tty --clear-groups)

# What the door's user reaches: the programs and the node, copied out of a build tree that
# may be private, in a directory of the user's own that is the user's home too, where sshd's
# files stay.
door=$work/door
node=$door/node
mkdir -p "$door/programs" "$node"
install -m 755 "$launcher" "$tavik" "$door/programs/"
cp "$examples/node/"* "$demo" "$node/"
chmod 755 "$work"
chown -R "$user" "$door" "$TMPDIR"
chmod 700 "$door" "$TMPDIR"
"${as_user[@]}" test -x "$door/programs/tavik-door" ||
  skip "the door's user cannot reach $door: a directory above it may not be searched"

# sshd's host key and configuration, and the caller's key, which sshd takes for the door's user.
ssh-keygen -q -t ed25519 -N '' -C door-host -f "$door/host_key" || { echo "test fault: ssh-keygen failed"; exit 2; }
ssh-keygen -q -t ed25519 -N '' -C caller -f "$work/caller_key" || { echo "test fault: ssh-keygen failed"; exit 2; }
cp "$work/caller_key.pub" "$door/authorized_keys"
chown "$user" "$door/host_key" "$door/host_key.pub" "$door/authorized_keys"
log=$door/door.log
"${as_user[@]}" touch "$log"
# The README's ForceCommand, with the programs of the build, the session's private directory in
# the test's TMPDIR, and a short grace for the door after a hang-up.
force="TAVIK=$door/programs/tavik TMPDIR=$TMPDIR exec $door/programs/tavik-door --stdio --charset auto --hangup-grace 1 --log $log $node 2>/dev/null"
sshd_config() {
  cat <<CONFIG
Port $1
ListenAddress 127.0.0.1
HostKey $door/host_key
PidFile none
UsePAM no
AuthenticationMethods publickey
AuthorizedKeysFile $door/authorized_keys
PrintMotd no
Match User $user
    ForceCommand $force
    PermitTTY yes
    AcceptEnv LANG LC_*
    DisableForwarding yes
CONFIG
}
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  try=$(some_port)
  sshd_config "$try" >"$door/sshd_config"
  "${as_user[@]}" "$sshd" -D -e -f "$door/sshd_config" 2>"$work/sshd.log" </dev/null &
  sshd_pid=$!
  wait_for 10 said_or_gone "Server listening on 127.0.0.1 port $try" "$work/sshd.log" "$sshd_pid"
  if ! gone "$sshd_pid"; then
    port=$try
    break
  fi
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=
  grep -q 'Address already in use' "$work/sshd.log" ||
    skip "sshd cannot run here: $(tail -n 1 "$work/sshd.log")"
done
[ -n "$port" ] || { echo "test fault: sshd found no free loopback port"; exit 2; }

# The caller's client, told of nothing but this server and its key, and sending its locale.
echo "[127.0.0.1]:$port $(cut -d ' ' -f 1-2 "$door/host_key.pub")" >"$work/known_hosts"
cat >"$work/ssh_config" <<CONFIG
Host door
    HostName 127.0.0.1
    Port $port
    User $user
    IdentityFile $work/caller_key
    IdentitiesOnly yes
    IdentityAgent none
    UserKnownHostsFile $work/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    BatchMode yes
    SendEnv LANG LC_*
CONFIG

greeting='HELLO, JOHN! THIS IS THE TAVIK DEMO DOOR.'
goodbye='GOODBYE, JOHN. BACK TO THE BOARD.'
keys='TYPE AWAY AND SEE IT COME BACK; Q SAYS GOODBYE.'  # the greeting's last line
busy_line='This node is busy with another caller; please call again later.'
demo_frame "$greeting" 'CHARACTER SET: UTF-8' >"$work/frame"
pane() { LC_ALL=C.UTF-8 tmux -u -L "$server" capture-pane -p -J "$@"; }
shows() { pane "${@:2}" | grep -qF "$1"; }
# call: the caller's ssh -t in a fresh UTF-8 tmux, which says ssh's status when it ends; the
# greeting shown in its frame drawn whole, and a word typed and echoed once, each key sent as
# it is typed.
call() {
  tmux -L "$server" kill-server 2>/dev/null
  logged=$(wc -l <"$log")
  LC_ALL=C.UTF-8 tmux -u -L "$server" -f /dev/null new-session -d -x 100 -y 30 \
    "env -u LC_ALL LANG=C.UTF-8 ssh -F $work/ssh_config -t door; echo SSH ENDED \$?; sleep 60"
  wait_for 30 shows "$keys" || { fail "the greeting never showed:"; pane | show; show "$work/sshd.log"; return 1; }
  pane | sed -n '/^╔/,/^╚/p' | cmp -s "$work/frame" - ||
    { fail "the frame was not drawn whole on the UTF-8 terminal, naming UTF-8:"; pane | show; }
  tmux -L "$server" send-keys -l 'zebra42'
  wait_for 20 shows 'zebra42' || { fail "the door's echo never showed:"; pane | show; return 1; }
  [ "$(pane | grep -oF 'zebra42' | wc -l)" -eq 1 ] || { fail "the typing showed more than once:"; pane | show; }
}
# session_log: the log's lines of the last call's session, without their stamps.
session_log() { tail -n +$((logged + 1)) "$log" | sed 's/^[^]]*\]: //'; }
session_over() { session_log | grep -q ' bytes to the caller, '; }
# ended STATUS: ssh ended with STATUS, and the session's log has its lines, to the last.
ended() {
  wait_for 20 shows 'SSH ENDED' || { fail "the session did not end the caller's connection:"; pane | show; return 1; }
  wait_for 20 session_over || fail "the session's log has no last line"
  echo "  the pane:"; pane | grep -v '^$' | show
  shows "SSH ENDED $1" || fail "ssh did not end with status $1"
  echo "  the session's log:"; session_log | show
  session_log | grep -qxF 'the caller is connected: standard input and output, a terminal set raw' ||
    fail "the session's log does not say that the caller came on a terminal"
  session_log | grep -qF "the caller's characters in utf-8 (found: " ||
    fail "the session's log does not say that the caller's terminal was found UTF-8"
}

echo "== a caller through sshd's ForceCommand: ssh -t in a UTF-8 terminal, q answered"
case=door_ends
if call; then
  # sshd took the caller's locale: tavik-door has the LANG that the caller's ssh sent.
  door_pid=$(tail -n +$((logged + 1)) "$log" | sed -n '1s/.* tavik-door\[\([0-9]*\)\]: .*/\1/p')
  tr '\0' '\n' <"/proc/$door_pid/environ" 2>/dev/null | grep -qx 'LANG=C.UTF-8' ||
    fail "tavik-door (process ${door_pid:-unknown}) was not given the caller's LANG"
  # A second login meanwhile finds the node busy, and ssh hands back tavik-door's 70.
  tmux -L "$server" new-window -d -t :9 "env LANG=C.UTF-8 ssh -F $work/ssh_config -t door; echo SSH ENDED \$?; sleep 60"
  wait_for 20 shows 'SSH ENDED' -t :9 || { fail "the second caller's ssh did not end:"; pane -t :9 | show; }
  if ! shows "$busy_line" -t :9 || ! shows 'SSH ENDED 70' -t :9; then
    fail "the second caller was not told that the node is busy, with 70:"; pane -t :9 | show
  fi
  tmux -L "$server" send-keys -t :0 -l 'q'
  wait_for 20 shows "$goodbye" || { fail "the goodbye never showed after q:"; pane | show; }
  ended 0
  session_log | grep -qxF 'the door ended: dosbox exited with status 0' ||
    fail "the session's log does not say that the door ended by itself"
fi

echo "== a tunnel through the door's login: refused"
case=tunnel
ssh -F "$work/ssh_config" -W "127.0.0.1:$port" door </dev/null >/dev/null 2>"$work/tunnel.err"
status=$?
echo "  status $status: $(tail -n 1 "$work/tunnel.err")"
if [ "$status" -ne 255 ] || ! grep -qF 'administratively prohibited' "$work/tunnel.err"; then
  fail "the door's login opened a tunnel to the host's port:"; show "$work/tunnel.err"
fi

echo "== the caller's ssh cut off in the door (its escape, ~.)"
case=hang_up
if call; then
  tmux -L "$server" send-keys Enter '~.'
  ended 255
  session_log | grep -qxF 'the caller hung up' || fail "the session's log does not say that the caller hung up"
fi
stop_sshd
wait_for 10 user_idle || { fail "processes of the door's user still run:"; ps -o pid,args -U "$user" | show; }
expect_session_over "$node"

finish "ssh caller"
