#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/channels.h"
#include "files/file_services.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace tavik::testing {

// A node directory of its own, the current directory while it lives, with the channel table
// over the fault-injecting host; with no fault switched on, its log shows which calls a step
// made.
struct ChannelNode {
  TempDir dir;
  ScopedCurrentDirectory here{dir.path()};
  FaultyFiles host;
  FileServices files{host};
  Channels channels{files};

  void open(std::string_view name, uint16_t mode_word, int16_t channel = 1,
            int16_t record_length = kDefaultRecordLength);
  std::string read(int16_t count, int16_t channel = 1);
  // Puts the bytes into the channel, as print statements do.
  void put(std::string_view bytes, int16_t channel = 1);
  void close(int16_t channel = 1);
  void close_all();

  // The file's status; a missing file fails the test.
  struct stat status(std::string_view name) const;
  int calls_named(std::string_view name) const;
};

}  // namespace tavik::testing
