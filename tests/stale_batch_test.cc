// A run that does not complete never leaves a launch batch that starts the door: a node script
// that started the door after a failed run would start it as the previous caller, with their
// password. An earlier TAVIK.BAT is emptied in place before the run begins, and emptied again
// when the run fails after it began the new one. A missing batch is never made by this, and
// nothing but a regular file is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/node_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(StaleBatch, IsEmptiedInPlaceWhenTheRunFails) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  std::filesystem::remove(dir.file("TAVIK.SET"));
  dir.write("TAVIK.BAT", kEarlierBatch);
  ASSERT_EQ(::chmod(dir.file("TAVIK.BAT").c_str(), 0640), 0);
  const struct stat before = status_of(dir.file("TAVIK.BAT"));

  const BinaryOutcome outcome = run_binary({.directory = dir.path()});

  EXPECT_EQ(outcome.exit_status, 53);
  EXPECT_EQ(dir.read("TAVIK.BAT"), "");
  const struct stat after = status_of(dir.file("TAVIK.BAT"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
}

TEST(StaleBatch, ACompleteRunThenAFailedOneLeavesNoBatch) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  ASSERT_EQ(run_binary({.directory = dir.path()}).exit_status, 0);
  ASSERT_EQ(dir.read("TAVIK.BAT"),
            launch_batch(kSettings, command_line(kSettings, "SAM", "Spade", "pass word")));

  // The next caller's run finds no settings file.
  write_caller_node(dir, Caller{"Ann", "other", "Ann Lee"});
  std::filesystem::remove(dir.file("TAVIK.SET"));
  EXPECT_EQ(run_binary({.directory = dir.path()}).exit_status, 53);
  EXPECT_EQ(dir.read("TAVIK.BAT"), "");
}

TEST(StaleBatch, AMissingBatchIsNotMade) {
  for (const bool settings_missing : {true, false}) {
    SCOPED_TRACE(settings_missing ? "settings file missing" : "drop file unreadable");
    TempDir dir;
    write_caller_node(dir, honest_caller());
    if (settings_missing) {
      std::filesystem::remove(dir.file("TAVIK.SET"));
    } else {
      // A directory in the drop file's place: the run fails before it reads a byte.
      std::filesystem::remove(dir.file("PCBOARD.SYS"));
      std::filesystem::create_directory(dir.file("PCBOARD.SYS"));
    }

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_FALSE(dir.exists("TAVIK.BAT"));
  }
}

// A FIFO named TAVIK.BAT would hold the run up for ever if it were opened for writing; it and a
// link to a device are left as they are. The run here fails before the batch's own open.
TEST(StaleBatch, OnlyARegularFileIsCut) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/null");
    TempDir dir;
    write_caller_node(dir, honest_caller());
    std::filesystem::remove(dir.file("TAVIK.SET"));
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.file("TAVIK.BAT").c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/null", dir.file("TAVIK.BAT"));
    }

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_EQ(outcome.exit_status, 53);  // and not killed after waiting on the FIFO
    const struct stat after = status_of(dir.file("TAVIK.BAT"));
    EXPECT_EQ(fifo ? S_ISFIFO(after.st_mode) : S_ISLNK(after.st_mode), true);
  }
}

// A node that changed emulator may hold the batch under several spellings, and a DOS command
// interpreter finds any of them: every spelling is cut, and the complete run writes one.
TEST(StaleBatch, EverySpellingOfTheBatchIsCut) {
  const std::vector<std::vector<std::string>> kSpellings = {
      {"tavik.bat", "Tavik.bat"}, {"TAVIK.BAT", "tavik.bat", "Tavik.Bat"}};
  for (const auto& spellings : kSpellings) {
    for (const bool complete : {false, true}) {
      SCOPED_TRACE(std::to_string(spellings.size()) + " spellings, " +
                   (complete ? "a complete run" : "a failed run"));
      TempDir dir;
      write_caller_node(dir, honest_caller());
      if (!complete) std::filesystem::remove(dir.file("TAVIK.SET"));
      for (const std::string& name : spellings) dir.write(name, kEarlierBatch);

      const BinaryOutcome outcome = run_binary({.directory = dir.path()});

      EXPECT_EQ(outcome.exit_status, complete ? 0 : 53);
      int written = 0;
      for (const std::string& name : spellings) {
        const std::string batch = dir.read(name);
        if (batch.empty()) continue;
        ++written;
        EXPECT_EQ(batch,
                  launch_batch(kSettings, command_line(kSettings, "SAM", "Spade", "pass word")))
            << name;
      }
      EXPECT_EQ(written, complete ? 1 : 0);
      // None was made beside them.
      EXPECT_EQ(dir.entries().size(), spellings.size() + (complete ? 3 : 2));
    }
  }
}

// Where the cut cannot be made the run goes on and reports what it would have reported. Permission
// bits do not bind root, so as root the program runs as the unprivileged user 65534 over a batch
// that this user may not write.
TEST(StaleBatch, ACutThatCannotBeMadeLeavesTheRunAsItIs) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  std::filesystem::remove(dir.file("TAVIK.SET"));
  dir.write("TAVIK.BAT", kEarlierBatch);
  ASSERT_EQ(::chmod(dir.file("TAVIK.BAT").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  for (const char* name : {"PCBOARD.SYS", "TAVIK.DAT"}) {
    if (::geteuid() == 0 && ::chown(dir.file(name).c_str(), 65534, 65534) != 0) {
      GTEST_SKIP() << "cannot hand the node's files to user 65534";
    }
  }

  const BinaryOutcome outcome =
      run_binary({.directory = dir.path(), .arguments = {}, .unprivileged = true});
  if (!outcome.start_failure.empty()) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user: " << outcome.start_failure;
  }

  EXPECT_EQ(outcome.exit_status, 53);
  EXPECT_EQ(outcome.out, console_up_to_batch() + "Error  53 \r\n");
  EXPECT_EQ(dir.read("TAVIK.BAT"), kEarlierBatch);
}

}  // namespace
}  // namespace tavik::testing
