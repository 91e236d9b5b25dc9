#!/usr/bin/env bash
# The host's memory running out for good, at every allocation of a whole run in turn: the run
# still ends in order, never by a signal. Its exit status is the number it reported, 7 where
# the memory ran out in its own work, and standard error holds that number on one line.
#   out_of_memory.sh TAVIK_BINARY FAILING_MALLOC_LIBRARY EXAMPLES_DIR
set -uo pipefail
# Each run changes into a node directory of its own, so the paths are made absolute.
tavik=$(readlink -m "$1")
library=${2:+$(readlink -m "$2")}
examples=$(readlink -m "$3")
skip() { echo "SKIP: $*"; exit 77; }
[ -f "$library" ] || skip "no allocator to preload ($library): a sanitizer build has its own"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL (after $left allocations): $*"
  failures=$((failures + 1))
}

# The first allocation of every process is the C++ runtime's reserve for raising exceptions
# when memory is short; without even that, no failure can be raised at all.
for ((left = 1; left < 1000; left++)); do
  node=$work/node-$left
  mkdir "$node"
  cp "$examples"/node/* "$node"/
  (cd "$node" && LD_PRELOAD=$library TAVIK_MALLOCS_LEFT=$left "$tavik" \
    >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  if [ "$status" -eq 0 ]; then
    [ -s "$work/err" ] && fail "standard error after a complete run: $(cat "$work/err")"
    break  # the run no longer meets the end of the memory
  fi
  if [ "$status" -ge 128 ]; then
    fail "ended by signal $((status - 128)): $(head -c 300 "$work/err")"
    continue
  fi
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "^tavik: .*(error $status: [^)]*)\$" "$work/err" ||
    fail "exit status $status, standard error: $(head -c 300 "$work/err")"
  # The console, where there was one, ends in the final report of that number, or in the
  # untrapped failure report of its text.
  if [ -s "$work/out" ]; then
    last=$(tail -c 120 "$work/out" | tr -d '\n' | tr '\r' '\n' | tail -n 1)
    [ "$last" == "Error  $status " ] ||
      [[ "$last" =~ ^Out\ of\ memory\ in\ line\ No\ line\ number\ in\ module\ TAVIK13\ \ at\ address\ [0-9A-F]{4}:[0-9A-F]{4}$ ]] ||
      fail "the console does not end in a report: $(tail -c 80 "$work/out" | od -c | head -4)"
  fi
  [ "$status" -eq 7 ] && sevens=$((${sevens:-0} + 1))
done
[ "$left" -lt 1000 ] || fail "the run never completed"
[ "${sevens:-0}" -gt 0 ] || fail "no run ended in error 7"
echo "$left allocations in a complete run; ${sevens:-0} runs ended in error 7"
[ "$failures" -eq 0 ]
