#!/bin/bash
# A complete run on an 80 by 25 terminal full of junk: the screen is cleared, messages 1 to 5
# stand on rows 1 to 5, every other row is blank, the bottom row included, the cursor waits at
# the start of row 6, and the exit status is 0.
source "$(dirname "$0")/common.bash"

dir=$(node_dir node)
start run 80 25 "$dir" "$FILL_WITH_JUNK" ""
status=$(exit_status run)
expect_screen run 25 \
  "No .SET file specified. Defaulting to TAVIK.SET" \
  "Reading Prodoors PCBOARD.SYS" \
  "Reading TAVIK.DAT" \
  "Writing 14.5 Format PCBOARD.SYS" \
  "Reading in .set and Writing TAVIK.BAT"
expect_cursor run 6,1
[ "$status" == 0 ] || fail "exit status $status, expected 0"
[ -f "$dir/TAVIK.BAT" ] || fail "no TAVIK.BAT written"
