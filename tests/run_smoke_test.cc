#include <gtest/gtest.h>

#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

TEST(RunInProcess, EmptyDirectoryEndsWithFileNotFound) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  FaultyFiles files;
  FakeConsoleDevice device;
  const RunOutcome outcome = run_in_process(files, device);
  EXPECT_EQ(outcome.exit_status, 53);
  EXPECT_EQ(outcome.console, console_up_to_batch() + "Error  53 \r\n");
}

}  // namespace
}  // namespace tavik::testing
