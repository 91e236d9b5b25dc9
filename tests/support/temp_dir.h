#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik::testing {

// A directory made for one test under /tmp and removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; "<missing>" when it does not exist.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// Makes a directory the current directory for as long as it lives.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

// The number of file descriptors this process holds open.
int open_descriptor_count();

}  // namespace tavik::testing
