// The host's memory running out in a whole run. The memory is not made to run out: the host's
// directory listing, which gathers the names of a directory in the host's memory, throws
// std::bad_alloc as it does when that memory is gone. From the throw on, everything is the
// program's own: the run meets the failure where a file's name is looked up in another letter
// case, and must end as for any other numbered failure, with 7.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

struct OutOfMemoryCase {
  const char* what;
  const char* lower_case;  // the node file that the host spells in lower case, or nullptr
  std::string console;     // what the run printed before the final report
  bool drop_file_rewritten;
};

const OutOfMemoryCase kCases[] = {
    {"looking up the drop file", "pcboard.sys", console_up_to_message(2), false},
    {"looking up the tail file", "tavik.dat", console_up_to_message(3), false},
    {"looking up the settings file", "tavik.set", console_up_to_batch(), true},
    // No launch batch yet: its name is looked up in every letter case before it is created.
    {"looking up the launch batch", nullptr, console_up_to_batch(), true},
};

// The node file's name as the host spells it in this case.
std::string spelled(std::string name, const OutOfMemoryCase& c) {
  std::string lower = name;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return c.lower_case != nullptr && lower == c.lower_case ? lower : name;
}

TEST(OutOfMemory, TheHostsMemoryRunningOutEndsTheRunWith7) {
  const std::string drop = std::string(129, 'p').replace(25, 15, "Sam            ");
  const std::string tail(30, 't');
  for (const OutOfMemoryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedCurrentDirectory here(dir.path());
    dir.write(spelled("PCBOARD.SYS", c), drop);
    dir.write(spelled("TAVIK.DAT", c), tail);
    dir.write(spelled("TAVIK.SET", c), settings_file(kSettings));
    FaultyFiles files;
    files.listing_out_of_memory = true;
    FakeConsoleDevice device;

    const RunOutcome outcome = run_in_process(files, device);

    EXPECT_EQ(outcome.exit_status, 7);
    EXPECT_EQ(outcome.console, std::string(c.console) + "Error  7 \r\n");
    EXPECT_NE(outcome.diagnostic.find("(error 7: Out of memory)"), std::string::npos)
        << outcome.diagnostic;
    EXPECT_NE(std::count(files.log.begin(), files.log.end(), "list_directory"), 0);
    EXPECT_EQ(dir.read(spelled("PCBOARD.SYS", c)),
              c.drop_file_rewritten ? rebuilt_drop_file(drop, tail) : drop);
    EXPECT_EQ(dir.read(spelled("TAVIK.SET", c)), settings_file(kSettings));
    EXPECT_FALSE(dir.exists("TAVIK.BAT"));
  }
}

}  // namespace
}  // namespace tavik::testing
