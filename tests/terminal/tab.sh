#!/bin/bash
# A tab in the argument text shows as spaces up to the next multiple of 8 characters; from a
# multiple of 8 it writes one space and goes on to the next one.
source "$(dirname "$0")/common.bash"

start short 80 25 "$(node_dir short)" "$FILL_WITH_JUNK" "" $'A\tB'
start stop 80 25 "$(node_dir stop)" "$FILL_WITH_JUNK" "" $'ABCDE\tF'

for name in short stop; do
  if [ "$name" == short ]; then
    progress="Reading in A    B.set and Writing TAVIK.BAT"
  else
    progress="Reading in ABCDE        F.set and Writing TAVIK.BAT"
  fi
  status=$(exit_status "$name")
  expect_screen "$name" 25 \
    "Reading Prodoors PCBOARD.SYS" \
    "Reading TAVIK.DAT" \
    "Writing 14.5 Format PCBOARD.SYS" \
    "$progress" \
    "Error  64 "
  [ "$status" == 64 ] || fail "$name: exit status $status, expected 64"
done
