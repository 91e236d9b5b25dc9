#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tavik::fuzzing {

inline void check(bool holds) {
  if (!holds) std::abort();
}

// A directory of this fuzzing process's own, made once and the current directory from then on.
void enter_scratch_directory();
void write_file(const char* name, std::string_view bytes);
std::string read_file(const char* name);  // "<missing>" when there is none
void remove_files();

}  // namespace tavik::fuzzing
