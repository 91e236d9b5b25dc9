#!/bin/bash
# Bytes 1, 3 and 200 in the argument text show as their code page 437 characters.
source "$(dirname "$0")/common.bash"

start glyphs 80 25 "$(node_dir node)" "$FILL_WITH_JUNK" "" $'A\x01\x03\xc8B'
status=$(exit_status glyphs)
expect_screen glyphs 25 \
  "Reading Prodoors PCBOARD.SYS" \
  "Reading TAVIK.DAT" \
  "Writing 14.5 Format PCBOARD.SYS" \
  "Reading in A☺♥╚B.set and Writing TAVIK.BAT" \
  "Error  64 "
[ "$status" == 64 ] || fail "exit status $status, expected 64"
