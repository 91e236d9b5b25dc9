/*
 * Runs the whole program in this process, over the file layer and console of the test support, in
 * a fresh empty directory. It checks the exit status, the exact console text and that the
 * directory is still empty afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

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
  // No drop file: the run stops at it, and creates nothing.
  EXPECT_EQ(outcome.console,
            "No .SET file specified. Defaulting to TAVIK.SET\r\n"
            "Reading Prodoors PCBOARD.SYS\r\n"
            "Error  53 \r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tavik::testing
