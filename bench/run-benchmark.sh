#!/usr/bin/env bash
# A whole run of tavik on the sample node directory, process start to exit, beside a minimal
# process that only opens, reads and writes the same files. Prints per-run time, system calls
# per run and peak memory for both, and their ratios. Asserts nothing.
#   bench/run-benchmark.sh [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-2000}
(cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default --target tavik >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/minimal_run" "$top/bench/minimal_run.cc"
cp "$top/build/default/src/tavik" "$work/tavik"

measure() {  # name binary
  local dir="$work/node-$1"
  mkdir -p "$dir"
  cp "$top"/examples/node/* "$dir"/
  cd "$dir"
  "$2" >/dev/null  # the first run rewrites the drop file; later runs see the same bytes
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$2" >/dev/null; done
  end=$(date +%s%N)
  local micros=$(( (end - start) / runs / 1000 ))
  local calls=-
  if command -v strace >/dev/null; then
    strace -f -c -o "$work/strace-$1" "$2" >/dev/null
    calls=$(awk '$NF == "total" {print $4}' "$work/strace-$1")
  fi
  local peak
  peak=$(/usr/bin/time -f %M "$2" 2>&1 >/dev/null | tail -1)
  cd "$top"
  echo "$micros $calls $peak"
}

read -r t_time t_calls t_peak < <(measure tavik "$work/tavik")
read -r m_time m_calls m_peak < <(measure minimal "$work/minimal_run")
printf '%-12s %14s %16s %14s\n' "" "us per run" "system calls" "peak RSS (KB)"
printf '%-12s %14s %16s %14s\n' tavik "$t_time" "$t_calls" "$t_peak"
printf '%-12s %14s %16s %14s\n' minimal "$m_time" "$m_calls" "$m_peak"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-12s %14s %16s %14s\n' ratio "$(ratio "$t_time" "$m_time")" \
  "$(ratio "$t_calls" "$m_calls")" "$(ratio "$t_peak" "$m_peak")"
echo "($runs runs each, $(nproc) cores)"
