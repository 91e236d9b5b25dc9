#!/bin/bash
# A terminal of 4 rows: the text window is rows 1 to 3 and scrolls, row 4 stays blank.
source "$(dirname "$0")/common.bash"

complete=$(node_dir complete)
start complete 80 4 "$complete" "$FILL_WITH_JUNK" ""
missing=$(node_dir missing)
rm -f "$missing/TAVIK.SET"
start missing 80 4 "$missing" "$FILL_WITH_JUNK" ""

# Five lines printed: the last two stay above the cursor's empty row.
status=$(exit_status complete)
expect_screen complete 4 \
  "Writing 14.5 Format PCBOARD.SYS" \
  "Reading in .set and Writing TAVIK.BAT"
expect_cursor complete 3,1
[ "$status" == 0 ] || fail "complete: exit status $status, expected 0"

# Six lines printed.
status=$(exit_status missing)
expect_screen missing 4 \
  "Reading in .set and Writing TAVIK.BAT" \
  "Error  53 "
expect_cursor missing 3,1
[ "$status" == 53 ] || fail "missing: exit status $status, expected 53"
