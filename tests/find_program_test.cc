#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "door/base/programs.h"
#include "support/temp_dir.h"

namespace tavik::door {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// PATH set for as long as it lives, and put back as it was.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* was = ::getenv("PATH")) previous_ = was;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (previous_) {
      ::setenv("PATH", previous_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> previous_;
};

void write_program(const TempDir& dir, const std::string& name) {
  dir.write(name, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.file(name).c_str(), 0755), 0);
}

// A program is looked for in PATH's absolute directories alone, past any other entry: an empty
// one (the current directory, at PATH's start, middle or end), "." and a relative one would
// find a program in the directory that tavik-door was started in.
TEST(FindProgram, LooksInPathsAbsoluteDirectoriesAlone) {
  TempDir here;
  ASSERT_EQ(::mkdir(here.file("bin").c_str(), 0755), 0);
  write_program(here, "probe");
  write_program(here, "bin/probe");
  const std::string bin = here.file("bin");
  const ScopedCurrentDirectory inside(here.path());
  struct Case {
    std::string path;
    bool found;  // as bin/probe, by its absolute path
  };
  const Case cases[] = {
      {":", false},
      {"/nonexistent:", false},
      {":/nonexistent", false},
      {"/nonexistent::/nonexistent", false},
      {".", false},
      {"bin", false},
      {"./bin:bin/", false},
      {bin, true},
      {bin + ":", true},
      {":" + bin, true},
      {"/nonexistent::bin:" + bin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    const ScopedPath path(c.path);
    const Program program = find_program("probe");
    if (c.found) {
      EXPECT_EQ(program.found, Program::Found::yes);
      EXPECT_EQ(program.path, bin + "/probe");
    } else {
      EXPECT_EQ(program.found, Program::Found::missing) << program.path;
    }
  }
}

}  // namespace
}  // namespace tavik::door
