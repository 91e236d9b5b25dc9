#include "fuzz_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavik::fuzzing {

namespace {

char scratch[] = "/tmp/tavik-fuzz.XXXXXX";

void remove_scratch_directory() {
  if (::chdir("/") != 0) return;
  std::filesystem::remove_all(scratch);
}

}  // namespace

void enter_scratch_directory() {
  static bool entered = false;
  if (entered) return;
  check(::mkdtemp(scratch) != nullptr);
  check(::chdir(scratch) == 0);
  std::atexit(remove_scratch_directory);
  entered = true;
}

void write_file(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out));
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove_files() {
  DIR* directory = ::opendir(".");
  check(directory != nullptr);
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') std::remove(entry->d_name);
  }
  ::closedir(directory);
}

}  // namespace tavik::fuzzing
