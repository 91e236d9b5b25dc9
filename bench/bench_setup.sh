# Sourced by the door benchmarks: the tools they need, a scratch directory removed on exit
# ($work), and tavik and tavik-door as the package builds them in build/$1 ($launcher).
bench_setup() {
  local tool
  for tool in cmake ninja g++ nasm dosbox python3; do
    if ! command -v "$tool" >/dev/null; then
      echo "bench: $tool is needed and is not installed" >&2
      exit 1
    fi
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$top" && cmake --preset default -B "build/$1" -DTAVIK_BUILD_TESTS=OFF >/dev/null &&
    cmake --build "build/$1" --target tavik tavik-door >/dev/null)
  launcher=$top/build/$1/src/tavik-door
}
