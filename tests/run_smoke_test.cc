#include <gtest/gtest.h>

#include "support/faulty_files.h"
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
  EXPECT_EQ(outcome.console,
            "No .SET file specified. Defaulting to TAVIK.SET\r\n"
            "Reading Prodoors PCBOARD.SYS\r\n"
            "Reading TAVIK.DAT\r\n"
            "Writing 14.5 Format PCBOARD.SYS\r\n"
            "Reading in .set and Writing TAVIK.BAT\r\n"
            "Error  53 \r\n");
}

}  // namespace
}  // namespace tavik::testing
