#!/usr/bin/env bash
# Drop files as BBSes write them today, each through a whole run of tavik-door and DOSBox: the
# door must be handed the caller's fields that drop_file_builder says the command line carries,
# and PCBOARD.SYS must be rebuilt in the 14.5 format from that drop file and the sample tail.
#   drop_files.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DROP_FILE_BUILDER
#
# drop_file_builder KIND writes the drop file of that kind to standard output; --door KIND
# prints FIRST;LAST;PWRD:PASSWORD, what stands between /USERSYS; and ;TPA: on the door's
# command line; --list prints the kinds, one a line.
source "$(dirname "$0")/door_node.sh"
builder=${5:-}
[ -n "$builder" ] || skip "no drop_file_builder was given (the fifth argument): the kinds of drop file are not known"
builder=$(readlink -m "$builder")
[ -x "$builder" ] || skip "drop_file_builder is not built ($builder)"

# rebuilt DROP TAIL: the 14.5-format drop file: the drop file's first 129 bytes (the user
# record), the tail file's bytes 0 to 13, the drop file's byte 66, the tail's bytes 15 to 29.
rebuilt() {
  head -c 129 "$1"
  head -c 14 "$2"
  tail -c +67 "$1" | head -c 1
  tail -c +16 "$2" | head -c 15
}

mapfile -t kinds < <("$builder" --list)
[ ${#kinds[@]} -gt 0 ] || { echo "FAIL: drop_file_builder --list names no kind"; exit 1; }
echo "== each kind of drop file, launched by tavik-door"
for kind in "${kinds[@]}"; do
  case=$kind
  node=$work/$case/node
  new_node "$node"
  "$builder" "$kind" >"$work/$case/PCBOARD.SYS" || { fail "drop_file_builder $kind failed"; continue; }
  fields=$("$builder" --door "$kind") || { fail "drop_file_builder --door $kind failed"; continue; }
  cp "$work/$case/PCBOARD.SYS" "$node/PCBOARD.SYS"
  launch "$node"
  status=$?
  printf '  %-14s %3s bytes, tavik-door: status %s; door handed: %s\n' "$kind" \
    "$(wc -c <"$work/$case/PCBOARD.SYS")" "$status" "$(head -n 1 "$node/DOOR.LOG" 2>/dev/null | cat -A)"
  expect_launched "$node" "$status"
  rebuilt "$work/$case/PCBOARD.SYS" "$examples/node/TAVIK.DAT" | cmp -s - "$node/PCBOARD.SYS" ||
    { fail "PCBOARD.SYS is not the 14.5-format rebuild:"; od -A d -c "$node/PCBOARD.SYS" | show; }
  expect_door_log "$node" " /USERSYS;$fields;TPA:512" ' /READSYS'
  expect_environment "$node"
done

case=home
expect_home_untouched
finish "drop file"
