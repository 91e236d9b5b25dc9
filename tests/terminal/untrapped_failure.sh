#!/bin/bash
# A failure while the run ends: the untrapped failure report, the exit prompt on a terminal, and
# the exit status. A full disk is needed when the end of run writes out the launch batch's
# buffer, so the node directory is a small tmpfs, mounted in a private mount namespace.
source "$(dirname "$0")/common.bash"
skip() { echo "SKIP: $*"; exit 77; }
unshare -m true 2>/dev/null || skip "no private mount namespaces here (unshare -m needs root)"
unshare -m sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d"' 2>/dev/null ||
  skip "tmpfs cannot be mounted here"
work=$WORK
tavik=$TAVIK
examples=$EXAMPLES

# The node: a settings line 8 so long that the launch batch's command line cannot be joined
# (5, trapped while six lines wait in the buffer), on a disk that is full when the end of run
# writes them out (61, untrapped).
mkdir "$work/node"
cp "$examples"/node/PCBOARD.SYS "$examples"/node/TAVIK.DAT "$work/"
{
  printf 'A=1\r\nB=2\r\nC=3\r\nD=4\r\nE=5\r\nF=6\r\n512\r\n'
  head -c 32760 /dev/zero | tr '\0' X
  printf '\r\nCD \\\r\n'
} > "$work/TAVIK.SET"
cat > "$work/run-node.sh" <<EOS
set -e
mount -t tmpfs -o size=256k tmpfs "$work/node"
cp "$work/PCBOARD.SYS" "$work/TAVIK.DAT" "$work/TAVIK.SET" "$work/node/"
cd "$work/node"
dd if=/dev/zero of=FILL bs=4096 2>/dev/null || true
set +e
"$tavik" "\$@"
echo \$? > "$work/status"
EOS

# Redirected: the report goes into the file, with no prompt.
unshare -m sh "$work/run-node.sh" > "$work/out.txt" < /dev/null
status=$(cat "$work/status")
[ "$status" = 61 ] || fail "redirected exit status $status, want 61"
tail_bytes=$(tail -c 100 "$work/out.txt" | od -An -c | tr -s ' \n' ' ')
grep -q $'Error  5 \r\n\r\nDisk full in line No line number in module TAVIK13  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}\r$' "$work/out.txt" ||
  fail "redirected report: $tail_bytes"
if grep -q "Hit any key" "$work/out.txt"; then fail "prompt with redirected output"; fi
echo "ok: redirected report and exit status 61"

# On a terminal: the report, then the prompt, which waits for one key.
rm -f "$work/status"
pane prompt 80 25 \
  "LANG=C.UTF-8 unshare -m sh '$work/run-node.sh'; stty -a > '$work/stty'; seq 1 39; printf 40; sleep 30"
wait_for prompt "Hit any key to return to system"
screen=$(capture prompt)
echo "$screen" | grep -q '^Error  5 *$' || { echo "$screen" >&2; fail "no final report row"; }
echo "$screen" | grep -q '^Disk full in line No line number in module TAVIK13  at address [0-9A-F]\{4\}:[0-9A-F]\{4\} *$' ||
  { echo "$screen" >&2; fail "no report row"; }
[ ! -f "$work/status" ] || fail "the prompt did not wait"
keys prompt x
for _ in $(seq 1 100); do [ -f "$work/status" ] && break; sleep 0.1; done
status=$(cat "$work/status" 2>/dev/null || echo none)
[ "$status" = 61 ] || fail "terminal exit status $status, want 61"
# The terminal given back: echo and line editing on again, no scroll region left behind, so
# the shell's output scrolls down to the bottom row.
wait_for prompt "40"
expect_modes_given_back "$work/stty"
bottom=$(row prompt 25)
[ "$bottom" = 40 ] || { capture prompt >&2; fail "bottom row '$bottom', want 40"; }
echo "ok: terminal report, prompt, exit status 61 and the terminal given back"
