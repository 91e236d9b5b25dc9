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
# changed beforehand), run as root or, with `as_nobody` first, as another user (other_user), or,
# with `while_locked` first, while flock(1) holds the node's lock as a session does; it must
# end with STATUS and leave the node as it was.
check() {
  case=$1
  local expected=$2 node=$work/$1/node status runner=() program=$launcher
  shift 2
  if [ "${1-}" = as_nobody ]; then
    other_user || { echo "  SKIP $case: $no_other_user"; return 1; }
    runner=("${as_other_user[@]}") program=$other_launcher
  fi
  [ "${1-}" = while_locked ] && runner=(flock -n -x "$node")
  snapshot "$node" >"$work/$case/before"
  TMPDIR=$work/$case/tmp timeout "$limit" "${runner[@]}" "$program" --check "$node" \
    >"$work/$case/report" 2>&1 </dev/null
  status=$?
  printf '  %-20s status %s, %s problem and %s warning lines\n' "$case" "$status" \
    "$(grep -c '^problem' "$work/$case/report")" "$(grep -c '^warning' "$work/$case/report")"
  [ "$status" -eq "$expected" ] || { fail "--check ended with $status, not $expected:"; show "$work/$case/report"; }
  snapshot "$node" | cmp -s "$work/$case/before" - ||
    { fail "--check changed the node:"; snapshot "$node" | diff "$work/$case/before" - | show; }
  flock -n -x "$node" true || fail "--check left the node locked"
  [ -z "$(ls -A "$work/$case/tmp")" ] || fail "--check left its scratch files in TMPDIR"
  return 0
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
expect_line "^problem +TAVIK.SET is not read as the run reads it, which fails with .*1 line read of nine, with line feeds inside.*\(error 62: Input past end of file\): convert it"

good_node short_tail_file
head -c 12 "$examples/node/TAVIK.DAT" >"$work/$case/node/TAVIK.DAT"
check short_tail_file 1
expect_line "^problem +TAVIK.DAT has 12 bytes, a tail file has 30: copy"

good_node no_door
rm "$work/$case/node/DOOR.COM"
check no_door 1
expect_line '^problem +line 8 names the door C:\\DOOR.COM, and drive C: \(the node directory\) has no such .COM, .EXE or .BAT: put the door in the node'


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
chmod 755 "$work/$case"
chmod 777 "$work/$case/node"
chmod 644 "$work/$case/node"/*
if check not_writable 1 as_nobody; then
  expect_line '^problem +PCBOARD.SYS may not be written by this user: .*chown'
fi

# tavik and the emulator refused in a session's words: a missing TAVIK and one that is no
# program, each by its own fault; an emulator whose -version fails is no emulator that passes.
# A TMPDIR of another user's: no session can start there, and the check says so as a session
# does.
if [ "$(id -u)" -eq 0 ]; then
  good_node others_tmpdir
  chown 65534 "$work/$case/tmp"
  check others_tmpdir 1
  expect_line "^problem .*TMPDIR $work/$case/tmp belongs to another user, who could swap the session's private directory"
else
  echo "  SKIP others_tmpdir: only root can give a directory to another user"
fi

good_node no_tavik
TAVIK=$work/$case/no-tavik check no_tavik 1
expect_line "^problem +no dry run: TAVIK=$work/$case/no-tavik: no such file; set TAVIK= to the path of the tavik program$"

good_node tavik_not_a_program
printf '#!/bin/sh\n' >"$work/$case/not-a-program"
TAVIK=$work/$case/not-a-program check tavik_not_a_program 1
expect_line "^problem +no dry run: TAVIK=$work/$case/not-a-program is not an executable program; set TAVIK="

good_node failing_version
mkdir "$work/$case/bin"
printf '#!/bin/sh\n[ "$1" = -version ] && exit 3\nexit 0\n' >"$work/$case/bin/dosbox"
chmod 755 "$work/$case/bin/dosbox"
PATH=$work/$case/bin:$PATH check failing_version 1
expect_line "^problem +$work/$case/bin/dosbox exited with status 3 when asked for its version with -version"
grep -q 'starts headless' "$work/$case/report" && fail "an emulator whose -version fails passes the check"

# agrees_with_tavik STATUS: tavik's own run on the last case's node, after its check, ends with
# STATUS: the check's verdict is the run's.
agrees_with_tavik() {
  local status
  (cd "$work/$case/node" && "$tavik" >/dev/null 2>&1)
  status=$?
  [ "$status" -eq "$1" ] || fail "tavik's own run on the node ended with $status, not $1"
}

echo "== what the run takes, the check takes: 0, a warning where a sysop should know, and tavik agrees"
good_node two_spellings
cp "$work/$case/node/TAVIK.SET" "$work/$case/node/tavik.set"
check two_spellings 0
expect_line '^warning +TAVIK.SET is there in 2 spellings \((TAVIK.SET, tavik.set|tavik.set, TAVIK.SET)\): the run takes TAVIK.SET; keep one'
agrees_with_tavik 0

good_node ninth_line_unended
{ printf '%s\r\n' "${settings_lines[@]:0:8}"; printf '%s' "${settings_lines[8]}"; } >"$work/$case/node/TAVIK.SET"
check ninth_line_unended 0
expect_line '^ok +TAVIK.SET: nine lines as the run reads them'
expect_line '^ +SET > ENV.TXT$'
agrees_with_tavik 0

good_node long_tail_file
{ cat "$examples/node/TAVIK.DAT"; printf 'x'; } >"$work/$case/node/TAVIK.DAT"
check long_tail_file 0
expect_line '^warning +TAVIK.DAT has 31 bytes, a tail file has 30: the run takes the first 30'
expect_line '^ok +a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to 159 bytes'
agrees_with_tavik 0

echo "== the password is masked by its place: a marker on another line masks nothing, and shows as it is"
good_node marker_on_line_1
{ printf '%s\r\n' 'TAVIKDIR=C:\DOORS;PWRD:' "${settings_lines[@]:1}"; } >"$work/$case/node/TAVIK.SET"
check marker_on_line_1 0
expect_line '^ +SET TAVIKDIR=C:\\DOORS;PWRD:$'
expect_line '^ +C:\\DOOR.COM /USERSYS;JOHN;SMITH;PWRD:\*\*\*\*\*\*\*\*;TPA:512$'
grep -q 'Secret99' "$work/$case/report" && fail "the report shows the caller's password"

echo "== the node's path length: the check fails where every run of tavik fails with 64, and passes where tavik passes"
# A node reached through a link, as the host resolves it: its real path has LENGTH bytes.
for length in 114 115; do
  case=path_$length
  mkdir -p "$work/$case/tmp"
  chmod 1777 "$work/$case/tmp"
  real=$(readlink -f "$work/$case")/
  real+=$(head -c $((length - ${#real})) /dev/zero | tr '\0' n)
  new_node "$real"
  chmod 600 "$real/PCBOARD.SYS"
  ln -s "$real" "$work/$case/node"
  if [ "$length" -eq 114 ]; then
    check "$case" 0
    expect_line '^ok +a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to 159 bytes'
    agrees_with_tavik 0
  else
    check "$case" 1
    expect_line '^problem +the run cannot name PCBOARD.SYS in this node: .*\\PCBOARD.SYS: the qualified name passes 128 characters \(error 64: Bad file name\): every run fails so; give the node a shorter path \(115 bytes now\)$'
    agrees_with_tavik 64
  fi
done

echo "== a TMPDIR of 125 characters, through a link: the dry run agrees with tavik on a short node"
good_node long_tmpdir
rmdir "$work/$case/tmp"
long=$(readlink -f "$work/$case")/
long+=$(head -c $((125 - ${#long})) /dev/zero | tr '\0' t)
mkdir "$long"
chmod 1777 "$long"
ln -s "$long" "$work/$case/tmp"
check long_tmpdir 0
expect_line "^warning +the dry run's copy went under /tmp: .*: no room for a path as short as the node's$"
expect_line '^ok +a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to 159 bytes'
agrees_with_tavik 0

echo "== a check stopped during its dry run: 128 + the signal, and no copy of the node's files left"
# The dry run's tavik, a stand-in that says where it runs and waits to be ended.
for signal in HUP TERM; do
  good_node "stopped_by_$signal"
  printf '#!/bin/sh\necho $$ >"%s/pid"\npwd >"%s/dry_run"\nexec sleep 300\n' \
    "$work/$case" "$work/$case" >"$work/$case/slow-tavik"
  chmod +x "$work/$case/slow-tavik"
  TMPDIR=$work/$case/tmp TAVIK=$work/$case/slow-tavik "$launcher" --check "$work/$case/node" \
    >"$work/$case/report" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 600); do [ -s "$work/$case/dry_run" ] && break; sleep 0.1; done
  dry_run=$(cat "$work/$case/dry_run" 2>/dev/null)
  [ -f "$dry_run/PCBOARD.SYS" ] || fail "no dry run with a copy of PCBOARD.SYS began"
  kill -s "$signal" "$pid"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { fail "--check went on after $signal"; kill -KILL "$pid"; }
  wait "$pid"
  status=$?
  echo "  $case     status $status"
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
    { fail "--check ended with $status after $signal"; show "$work/$case/report"; }
  [ -z "$(ls -A "$work/$case/tmp")" ] || fail "--check left its scratch files in TMPDIR"
  kill -0 "$(cat "$work/$case/pid")" 2>/dev/null && fail "the dry run's tavik outlived the check"
done

echo "== access times: kept for the files' owner; another user's check reads them as it may, and passes"
# old_access_times NODE: the node's and its files' access times before their change, so that the
# host's relatime rule would move them at the next read.
old_access_times() { find "$1" -exec touch -a -d '2001-01-01 00:00:00' {} +; }
access_times() { (cd "$1" && find . -exec stat -c '%n %X' {} + | sort); }
good_node owner_access_times
runner=() program=$launcher
if other_user; then
  chmod 755 "$work/$case"
  chown -R 65534:65534 "$work/$case/node"
  runner=("${as_other_user[@]}") program=$other_launcher
fi
old_access_times "$work/$case/node"
access_times "$work/$case/node" >"$work/$case/before"
TMPDIR=$work/$case/tmp timeout "$limit" "${runner[@]}" "$program" --check "$work/$case/node" \
  >"$work/$case/report" 2>&1 </dev/null
status=$?
echo "  $case   status $status"
[ "$status" -eq 0 ] || { fail "--check as the files' owner ended with $status"; show "$work/$case/report"; }
access_times "$work/$case/node" | cmp -s "$work/$case/before" - ||
  { fail "--check moved the owner's access times:"; access_times "$work/$case/node" | diff "$work/$case/before" - | show; }

if other_user; then
  good_node other_user_access_times
  chmod 755 "$work/$case"
  chmod 777 "$work/$case/node"
  chmod 666 "$work/$case/node"/*
  old_access_times "$work/$case/node"
  TMPDIR=$work/$case/tmp timeout "$limit" "${as_other_user[@]}" "$other_launcher" --check \
    "$work/$case/node" >"$work/$case/report" 2>&1 </dev/null
  status=$?
  echo "  $case  status $status"
  [ "$status" -eq 0 ] || { fail "--check as another user ended with $status"; show "$work/$case/report"; }
  expect_line '^ok +a dry run of tavik on a copy of the node'
else
  echo "  SKIP other_user_access_times: $no_other_user"
fi

good_node no_node
rm -r "$work/$case/node"
TMPDIR=$work/$case/tmp timeout "$limit" "$launcher" --check "$work/$case/node" \
  >"$work/$case/report" 2>&1 </dev/null
status=$?
echo "  no_node              status $status"
[ "$status" -eq 1 ] || fail "--check on a missing node ended with $status, not 1"
expect_line "^problem +the node directory $work/$case/node: No such file or directory: make a directory"

# A TMPDIR that takes the scratch private directory and its lock, and not one file more: the
# probe says that its directory could not be filled, in a session's words, not that no scratch
# directory could be made.
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "  SKIP full_scratch: a tmpfs of few inodes needs root and unshare (util-linux) for a mount of its own"
else
  good_node full_scratch
  # shellcheck disable=SC2016 # the mount namespace's shell expands them
  unshare -m sh -c 'mount -t tmpfs -o nr_inodes=3,size=1m tmpfs "$1" || exit 99
    TMPDIR=$1 timeout "$2" "$3" --check "$4"' sh "$work/$case/tmp" "$limit" "$launcher" \
    "$work/$case/node" >"$work/$case/report" 2>&1 </dev/null
  status=$?
  echo "  full_scratch         status $status"
  [ "$status" -eq 1 ] || { fail "--check with a full TMPDIR ended with $status, not 1"; show "$work/$case/report"; }
  expect_line "^problem +no probe of [^ ]*dosbox: cannot write the emulator's configuration and steps in $work/$case/tmp/tavik-door\.[A-Za-z0-9]{8}: No space left on device$"
fi

finish "node check"
