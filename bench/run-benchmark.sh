#!/usr/bin/env bash
# A whole run of tavik on the sample node directory, process start to exit, beside a minimal
# process that only opens, reads and writes the same files. Both are built in build/bench with
# the default preset's settings and linked alike, as the program ships. Prints, per run, the
# time, the instructions (callgrind), the system calls and the peak memory of each, and their
# ratios. Asserts nothing.
#   bench/run-benchmark.sh [runs]            the comparison, over `runs` runs each (2000)
#   bench/run-benchmark.sh --linking [runs]  and the same with the C library linked in as well,
#                                            from a second build in build/bench-static
# Needs cmake, ninja and g++ to build, and for its columns /usr/bin/time (package time), strace
# and valgrind; a column whose tool is missing shows "-", and the script says which.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linking=no
if [ "${1:-}" = --linking ]; then
  linking=yes
  shift
fi
runs=${1:-2000}
case $runs in '' | *[!0-9]*) echo "usage: $0 [--linking] [runs]" >&2 && exit 2 ;; esac

for tool in cmake ninja g++; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is needed to build the program and is not installed" >&2
    exit 1
  fi
done
have() { # tool package column
  if command -v "$1" >/dev/null; then return 0; fi
  echo "bench: $1 not found (Debian package $2): no $3 column" >&2
  return 1
}
have_time=no have_strace=no have_valgrind=no
if have /usr/bin/time time "peak RSS"; then have_time=yes; fi
if have strace strace "system calls"; then have_strace=yes; fi
if have valgrind valgrind "instructions"; then have_valgrind=yes; fi

build() { # build-dir linker-flags
  (cd "$top" && cmake --preset default -B "$1" -DTAVIK_BUILD_TESTS=OFF \
    "-DCMAKE_EXE_LINKER_FLAGS=$2" >/dev/null &&
    cmake --build "$1" --target tavik minimal_run >/dev/null)
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node() { # name: prints the path of a fresh copy of the sample node directory
  local dir="$work/node-$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$top"/examples/node/* "$dir"/
  echo "$dir"
}

batch() { # directory binary runs: prints microseconds per run; changes directory, so run it in $()
  local start end
  cd "$1"
  start=$(date +%s%N)
  for ((i = 0; i < $3; i++)); do "$2" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / $3 / 1000))
}

# Prints the time per run of each binary: the fastest of five batches, taken by turns, so that
# what else the machine does meanwhile weighs alike on all of them.
time_per_run() { # binary...
  local binaries=("$@") dirs=() best=() b k t
  for b in "${!binaries[@]}"; do
    dirs+=("$(node "time-$b")")
    # The first run rewrites the drop file; later runs see the same bytes.
    (cd "${dirs[b]}" && "${binaries[b]}" >/dev/null)
    best+=(0)
  done
  for ((k = 0; k < 5; k++)); do
    for b in "${!binaries[@]}"; do
      t=$(batch "${dirs[b]}" "${binaries[b]}" $(((runs + 4) / 5)))
      if [ "${best[b]}" = 0 ] || [ "$t" -lt "${best[b]}" ]; then best[b]=$t; fi
    done
  done
  echo "${best[@]}"
}

counts() { # name binary: prints the instructions, system calls and peak RSS of one run
  local dir instructions=- calls=- peak=-
  dir=$(node "$1")
  cd "$dir"
  "$2" >/dev/null
  if [ $have_valgrind = yes ]; then
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  fi
  if [ $have_strace = yes ]; then
    strace -f -c -o "$work/strace-$1" "$2" >/dev/null
    calls=$(awk '$NF == "total" {print $4}' "$work/strace-$1")
  fi
  if [ $have_time = yes ]; then
    peak=$(/usr/bin/time -f %M "$2" 2>&1 >/dev/null | tail -1)
  fi
  cd "$top"
  echo "${instructions:--} ${calls:--} ${peak:--}"
}

linked() { # binary: how it is linked
  if ldd "$1" >/dev/null 2>&1; then
    echo "with $(ldd "$1" | awk '/=>/ {print $1}' | paste -sd ' ' -) shared"
  else
    echo "statically"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b > 0) printf "%.2f", a / b; else print "-" }'; }
delta() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-") printf "%+d", a - b; else print "-" }'; }
row() { # up to five columns
  local cells=("$@" "" "" "" "")
  printf '%-20s %10s %14s %14s %14s\n' "${cells[@]:0:5}" | sed 's/ *$//'
}

build build/bench ""
tavik="$top/build/bench/src/tavik"
minimal="$top/build/bench/bench/minimal_run"
read -r t_time m_time < <(time_per_run "$tavik" "$minimal")
read -r t_ins t_calls t_peak < <(counts tavik "$tavik")
read -r m_ins m_calls m_peak < <(counts minimal "$minimal")
row "" "us per run" "instructions" "system calls" "peak RSS (KB)"
row tavik "$t_time" "$t_ins" "$t_calls" "$t_peak"
row minimal "$m_time" "$m_ins" "$m_calls" "$m_peak"
row ratio "$(ratio "$t_time" "$m_time")" "$(ratio "$t_ins" "$m_ins")" \
  "$(ratio "$t_calls" "$m_calls")" "$(ratio "$t_peak" "$m_peak")"
echo "($runs runs each, $(nproc) cores; both linked $(linked "$tavik"))"

if [ $linking = yes ]; then
  build build/bench-static -static
  s_tavik="$top/build/bench-static/src/tavik"
  s_minimal="$top/build/bench-static/bench/minimal_run"
  read -r t_time s_time n_time < <(time_per_run "$tavik" "$s_tavik" "$s_minimal")
  read -r s_ins _ _ < <(counts tavik-static "$s_tavik")
  read -r n_ins _ _ < <(counts minimal-static "$s_minimal")
  echo
  echo "Linked statically, the C library too (-static), from build/bench-static, beside tavik as"
  echo "shipped, timed again by turns with them:"
  row "" "us per run" "instructions"
  row "tavik as shipped" "$t_time" "$t_ins"
  row "tavik -static" "$s_time" "$s_ins"
  row "minimal -static" "$n_time" "$n_ins"
  row "ratio -static" "$(ratio "$s_time" "$n_time")" "$(ratio "$s_ins" "$n_ins")"
  row "shipped - static" "$(delta "$t_time" "$s_time")" "$(delta "$t_ins" "$s_ins")"
fi
