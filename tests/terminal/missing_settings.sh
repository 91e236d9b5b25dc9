#!/bin/bash
# A run whose settings file is missing: messages 1 to 5, then the report line for 53 on the
# console, and the exit status 53. Once the console is given back, the cause follows on
# standard error, which on a sysop's terminal is the same screen.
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
[ "$(diagnostic run)" == "tavik: $dir/TAVIK.SET: open: No such file or directory (error 53: File not found)" ] ||
  fail "standard error holds: $(diagnostic run)"

shown=$(node_dir shown)
rm -f "$shown/TAVIK.SET"
STDERR_ON_PANE=1 start shown 132 25 "$shown" "$FILL_WITH_JUNK" ""
status=$(exit_status shown)
expect_screen shown 25 \
  "No .SET file specified. Defaulting to TAVIK.SET" \
  "Reading Prodoors PCBOARD.SYS" \
  "Reading TAVIK.DAT" \
  "Writing 14.5 Format PCBOARD.SYS" \
  "Reading in .set and Writing TAVIK.BAT" \
  "Error  53 " \
  "tavik: $shown/TAVIK.SET: open: No such file or directory (error 53: File not found)"
expect_cursor shown 8,1
[ "$status" == 53 ] || fail "shown: exit status $status, expected 53"
