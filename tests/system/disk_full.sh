#!/usr/bin/env bash
# A disk that fills up while PCBOARD.SYS or TAVIK.BAT is written: the report line for 61 goes
# to the console, never into a file, the cause to standard error, and each file is left as far
# as it got. The node directory is a small
# tmpfs, full before the run starts, in a private mount namespace.
#   disk_full.sh TAVIK_BINARY EXAMPLES_DIR
set -euo pipefail
tavik=$1
examples=$2
skip() { echo "SKIP: $*"; exit 77; }
unshare -m true 2>/dev/null || skip "no private mount namespaces here (unshare -m needs root)"
unshare -m sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d"; s=$?; rmdir "$d"; exit $s' \
  2>/dev/null || skip "tmpfs cannot be mounted here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($case): $*"; exit 1; }

# run_full CASE FILES...: copies the files into a fresh tmpfs, runs the shell commands in
# $prepare there, fills it up, runs tavik there with output redirected, and copies what the
# run left back to $work/CASE.
prepare=
run_full() {
  case=$1
  shift
  mkdir -p "$work/$case/in" "$work/$case/out"
  cp "$@" "$work/$case/in/"
  cat > "$work/$case/run.sh" <<EOS
mount -t tmpfs -o size=64k tmpfs "$work/$case/out" || exit 99
cd "$work/$case/out" && cp "$work/$case/in/"* . || exit 99
$prepare
dd if=/dev/zero of=FILL bs=4096 2>/dev/null
"$tavik" > "$work/$case/console" 2>"$work/$case/stderr" < /dev/null
echo \$? > "$work/$case/status"
rm -f FILL
mkdir "$work/$case/left" && cp -p * "$work/$case/left/"
EOS
  unshare -m sh "$work/$case/run.sh" || fail "the run could not be set up"
}

messages4=$'No .SET file specified. Defaulting to TAVIK.SET\r\nReading Prodoors PCBOARD.SYS\r\nReading TAVIK.DAT\r\nWriting 14.5 Format PCBOARD.SYS\r\n'
message5=$'Reading in .set and Writing TAVIK.BAT\r\n'
# The drop file holds no page of the disk (200 bytes of hole, read as NULs): the run reads it
# whole, cuts it and its 159 new bytes then find no room.
case=drop_file
prepare='truncate -s 200 PCBOARD.SYS || exit 99'
run_full "$case" "$examples/node/TAVIK.DAT" "$examples/node/TAVIK.SET"
prepare=
[ "$(cat "$work/$case/status")" = 61 ] || fail "exit status $(cat "$work/$case/status")"
[ "$(cat "$work/$case/console")" = "${messages4}Error  61 "$'\r' ] ||
  fail "console: $(od -c "$work/$case/console")"
[ "$(cat "$work/$case/stderr")" = "tavik: $work/$case/out/PCBOARD.SYS: write: No space left on device (error 61: Disk full)" ] ||
  fail "standard error: $(cat "$work/$case/stderr")"
[ -f "$work/$case/left/PCBOARD.SYS" ] && [ ! -s "$work/$case/left/PCBOARD.SYS" ] ||
  fail "PCBOARD.SYS is not left cut to nothing"
[ ! -e "$work/$case/left/TAVIK.BAT" ] || fail "TAVIK.BAT was made"
echo "ok: full disk while PCBOARD.SYS is written"

# The launch batch is missing, so the run makes it, and its nine lines then find no room.
case=launch_batch
run_full "$case" "$examples"/node/*
[ "$(cat "$work/$case/status")" = 61 ] || fail "exit status $(cat "$work/$case/status")"
[ "$(cat "$work/$case/console")" = "${messages4}${message5}Error  61 "$'\r' ] ||
  fail "console: $(od -c "$work/$case/console")"
[ "$(cat "$work/$case/stderr")" = "tavik: $work/$case/out/TAVIK.BAT: write: No space left on device (error 61: Disk full)" ] ||
  fail "standard error: $(cat "$work/$case/stderr")"
[ "$(stat -c %s "$work/$case/left/PCBOARD.SYS")" = 159 ] || fail "PCBOARD.SYS not rewritten"
[ -f "$work/$case/left/TAVIK.BAT" ] && [ ! -s "$work/$case/left/TAVIK.BAT" ] ||
  fail "TAVIK.BAT is not the empty file the run made"
for file in "$work/$case/left/"*; do
  if grep -q "Error" "$file"; then fail "a report inside $(basename "$file")"; fi
done
echo "ok: full disk while TAVIK.BAT is written"
