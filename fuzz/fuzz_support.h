#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tavik::fuzzing {

// A property that must hold; where it does not, says which one before the crash is recorded.
inline void check(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  std::abort();
}

// A directory of this fuzzing process's own, made once and the current directory from then on.
void enter_scratch_directory();
void write_file(const char* name, std::string_view bytes);
std::string read_file(const char* name);  // "<missing>" when there is none
void remove_files();

}  // namespace tavik::fuzzing
