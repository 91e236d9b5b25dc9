// The drop files that boards write today, each through a whole run: the door gets the caller's
// first name, last name and password, whether the board pads its fields with blanks or NULs and
// whatever it writes behind the 128-byte record.

#include <gtest/gtest.h>

#include <string>

#include "support/bbs_drop_files.h"
#include "support/node_files.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

TEST(BoardDropFiles, EachHandsTheDoorTheCallersFields) {
  for (const BbsDropFile& file : bbs_drop_files()) {
    SCOPED_TRACE(file.kind);
    TempDir dir;
    write_caller_node(dir, honest_caller());
    dir.write("PCBOARD.SYS", file.bytes);

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(file.bytes, dir.read("TAVIK.DAT")));
    EXPECT_EQ(dir.read("TAVIK.BAT"),
              launch_batch(kSettings, kSettings[7] + " /USERSYS;" + file.door_fields +
                                          ";TPA:" + kSettings[6]));
  }
}

}  // namespace
}  // namespace tavik::testing
