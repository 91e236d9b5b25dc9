#!/bin/bash
# After the run the terminal's scroll region is the whole screen again: lines printed in the
# same pane afterwards scroll the bottom row with the rest, and text reaches the bottom row.
source "$(dirname "$0")/common.bash"

start after 80 25 "$(node_dir node)" "" 'seq 1 60; printf LAST'
status=$(exit_status after)
[ "$status" == 0 ] || fail "exit status $status, expected 0"
# The run's five lines, then 60 numbers and LAST: the last 25 of these 66 lines are shown.
want=()
for number in $(seq 37 60); do want+=("$number"); done
want+=("LAST")
expect_screen after 25 "${want[@]}"
expect_cursor after 25,5
