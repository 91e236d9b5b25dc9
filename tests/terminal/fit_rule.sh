#!/bin/bash
# The progress line with long argument texts at 80 columns: an item that does not fit in the
# rest of the row starts a new row, and an item longer than a row wraps at column 80. The
# settings file named is no DOS name, so each run ends with the report line for 64.
source "$(dirname "$0")/common.bash"

head="Reading in "
tail=".set and Writing TAVIK.BAT"
for length in 43 69 70 100; do
  start "fit$length" 80 25 "$(node_dir "node$length")" "$FILL_WITH_JUNK" "" "$(text_of "$length")"
done

check() {
  local length=$1 cursor=$2
  shift 2
  local status
  status=$(exit_status "fit$length")
  expect_screen "fit$length" 25 \
    "Reading Prodoors PCBOARD.SYS" \
    "Reading TAVIK.DAT" \
    "Writing 14.5 Format PCBOARD.SYS" \
    "$@" \
    "Error  64 "
  expect_cursor "fit$length" "$cursor"
  [ "$status" == 64 ] || fail "fit$length: exit status $status, expected 64"
}

a43=$(text_of 43)
a69=$(text_of 69)
a70=$(text_of 70)
a100=$(text_of 100)
# The three pieces fill the row exactly; the line end leaves no empty row.
check 43 6,1 "$head$a43$tail"
# The first two pieces fill the row; the last one starts the next.
check 69 7,1 "$head$a69" "$tail"
# The argument text starts the second row, and the last piece a third.
check 70 8,1 "$head" "$a70" "$tail"
# The argument text starts a row, wraps after column 80, and the last piece follows its last
# 20 characters.
check 100 8,1 "$head" "${a100:0:80}" "${a100:80}$tail"
