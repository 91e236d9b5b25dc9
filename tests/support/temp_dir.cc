/*
 * Gives tests a private directory with file helpers, a scoped change of the current directory and
 * a count of open descriptors. Both classes do their work in the constructor and undo it in the
 * destructor. Setup failures throw, while the removal of a TempDir ignores errors, since a
 * destructor must not throw.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavik::testing {

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the unique suffix over the X characters in place.
  char pattern[] = "/tmp/tavik.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only parts behind; make them writable so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows here too, as the stream stays in its failed state through the write.
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(file(name)));
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& path) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = buffer;
  if (::chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  // A destructor cannot report the failure by throwing, and later tests would go on in the wrong
  // directory, so the process ends.
  if (::chdir(previous_.c_str()) != 0) std::abort();
}

int open_descriptor_count() {
  int count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (const dirent* entry = ::readdir(directory)) {
    // Skips the entries . and .., which are no descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count - 1;  // the directory stream's own descriptor
}

}  // namespace tavik::testing
