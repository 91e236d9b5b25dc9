#!/usr/bin/env bash
# tavik-door --check on nodes as a new sysop makes them: a good node passes, and each mistake on
# a node of its own fails with a line that names the file and the fix. Whatever it finds, the
# check changes nothing: every file's bytes, mode and times are the same afterwards, and no
# lock is left on the node.
#   node_check.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR TAVIK_DOOR_BINARY DOORS_DIR
source "$(dirname "$0")/door_node.sh"

# snapshot DIR: each entry's checksum, then its name, size, mode, and access, change and
# modification times. The checksums' own reads come first: a read may set a file's access time
# once after a write, and it is the check's reads that must leave it.
snapshot() {
  (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2 &&
    find . -exec stat -c '%n %s %a %.9X %.9Y %.9Z' {} + | sort)
}

# check CASE STATUS [SETUP...]: `tavik-door --check` on the node of CASE (made by new_node and
# changed beforehand), run as root or, with `as_nobody` first, as an unprivileged user, or,
# with `while_locked` first, while flock(1) holds the node's lock as a session does; it must
# end with STATUS and leave the node as it was.
check() {
  case=$1
  local expected=$2 node=$work/$1/node status runner=()
  shift 2
  [ "${1-}" = as_nobody ] && runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  [ "${1-}" = while_locked ] && runner=(flock -n -x "$node")
  snapshot "$node" >"$work/$case/before"
  TMPDIR=$work/$case/tmp timeout "$limit" "${runner[@]}" "$launcher" --check "$node" \
    >"$work/$case/report" 2>&1 </dev/null
  status=$?
  printf '  %-20s status %s, %s problem and %s warning lines\n' "$case" "$status" \
    "$(grep -c '^problem' "$work/$case/report")" "$(grep -c '^warning' "$work/$case/report")"
  [ "$status" -eq "$expected" ] || { fail "--check ended with $status, not $expected:"; show "$work/$case/report"; }
  snapshot "$node" | cmp -s "$work/$case/before" - ||
    { fail "--check changed the node:"; snapshot "$node" | diff "$work/$case/before" - | show; }
  flock -n -x "$node" true || fail "--check left the node locked"
  [ -z "$(ls -A "$work/$case/tmp")" ] || fail "--check left its scratch files in TMPDIR"
}

# expect_line PATTERN: the last check's report has a line that matches PATTERN (grep -E).
expect_line() {
  grep -qE "$1" "$work/$case/report" || { fail "no line matching '$1' in:"; show "$work/$case/report"; }
}

good_node() {
  case=$1
  new_node "$work/$1/node"
  chmod 600 "$work/$1/node/PCBOARD.SYS"
  mkdir -p "$work/$1/tmp"
  chmod 1777 "$work/$1/tmp"
}

echo "== a good node: every check passes, and the dry run shows the batch without the password"
good_node good
check good 0
expect_line '^ok +the door C:\\DOOR.COM is C:\\DOOR.COM$'
expect_line '^ok +a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to 159 bytes'
expect_line '^ +C:\\DOOR.COM /USERSYS;JOHN;SMITH;PWRD:\*\*\*\*\*\*\*\*;TPA:512$'
expect_line '^ok +no session holds the node$'
grep -q 'Secret99' "$work/$case/report" && fail "the report shows the caller's password"
grep -q '^problem' "$work/$case/report" && { fail "a good node has problems:"; show "$work/$case/report"; }

echo "== a node that a session holds: a warning, and still 0"
good_node session_holds
check session_holds 0 while_locked
expect_line '^warning +a session holds the node now: its files may change while they are checked$'
grep -q 'no session holds' "$work/$case/report" && fail "the check says that no session holds the node"

echo "== a drop file that other users may read: a warning, and still 0"
good_node readable_drop_file
chmod 644 "$work/$case/node/PCBOARD.SYS"
check readable_drop_file 0
expect_line "^warning +PCBOARD.SYS may be read by other users, and it holds the caller's password: chmod go-rwx PCBOARD.SYS$"

echo "== each mistake on a node of its own: 1, and the line names the file and the fix"
good_node line_feeds
tr -d '\r' <"$work/$case/node/TAVIK.SET" >"$work/$case/TAVIK.SET" && mv "$work/$case/TAVIK.SET" "$work/$case/node/"
check line_feeds 1
expect_line "^problem +TAVIK.SET ends its lines with a line feed alone.*convert it"

good_node short_tail_file
head -c 12 "$examples/node/TAVIK.DAT" >"$work/$case/node/TAVIK.DAT"
check short_tail_file 1
expect_line "^problem +TAVIK.DAT has 12 bytes, a tail file has exactly 30: copy"

good_node no_door
rm "$work/$case/node/DOOR.COM"
check no_door 1
expect_line '^problem +line 8 names the door C:\\DOOR.COM, and drive C: \(the node directory\) has no such .COM, .EXE or .BAT: put the door in the node'

good_node two_spellings
cp "$work/$case/node/TAVIK.SET" "$work/$case/node/tavik.set"
check two_spellings 1
expect_line '^problem +TAVIK.SET is there in 2 spellings \((TAVIK.SET, tavik.set|tavik.set, TAVIK.SET)\): .*keep one'

good_node short_drop_file
head -c 100 "$examples/node/PCBOARD.SYS" >"$work/$case/node/PCBOARD.SYS"
check short_drop_file 1
expect_line '^problem +PCBOARD.SYS has 100 bytes, a caller.s record has at least 128'

good_node refused_caller
caller "$work/$case/node" 'jo|hn' 'Secret99' 'JO|HN SMITH'
check refused_caller 1
expect_line "^problem +the caller in PCBOARD.SYS now: the caller's first name holds a byte that a DOS command interpreter acts on"

# Root may write any file: the node's own user may not write files that root owns.
good_node not_writable
chmod 755 "$work" "$work/$case"
chmod 777 "$work/$case/node"
chmod 644 "$work/$case/node"/*
check not_writable 1 as_nobody
expect_line '^problem +PCBOARD.SYS may not be written by this user: .*chown'

good_node no_tavik
TAVIK=$work/$case/no-tavik check no_tavik 1
expect_line '^problem +tavik is not installed or not on PATH, so no dry run'

good_node no_node
rm -r "$work/$case/node"
TMPDIR=$work/$case/tmp timeout "$limit" "$launcher" --check "$work/$case/node" \
  >"$work/$case/report" 2>&1 </dev/null
status=$?
echo "  no_node              status $status"
[ "$status" -eq 1 ] || fail "--check on a missing node ended with $status, not 1"
expect_line "^problem +the node directory $work/$case/node: No such file or directory: make a directory"

finish "node check"
