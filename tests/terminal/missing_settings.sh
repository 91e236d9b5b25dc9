#!/bin/bash
# A run whose settings file is missing: messages 1 to 5, then the report line for 53 on the
# console, and the exit status 53.
source "$(dirname "$0")/common.bash"

dir=$(node_dir node)
rm -f "$dir/TAVIK.SET"
start run 80 25 "$dir" "$FILL_WITH_JUNK" ""
status=$(exit_status run)
expect_screen run 25 \
  "No .SET file specified. Defaulting to TAVIK.SET" \
  "Reading Prodoors PCBOARD.SYS" \
  "Reading TAVIK.DAT" \
  "Writing 14.5 Format PCBOARD.SYS" \
  "Reading in .set and Writing TAVIK.BAT" \
  "Error  53 "
expect_cursor run 7,1
[ "$status" == 53 ] || fail "exit status $status, expected 53"
[ ! -e "$dir/TAVIK.BAT" ] || fail "TAVIK.BAT written"
