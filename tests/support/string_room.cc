/*
 * Uses up the shared string storage by holding filler strings in a member vector.
 */
#include "support/string_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tavik::testing {

StringRoom::StringRoom(std::size_t room) {
  const StringStorage& storage = StringStorage::instance();
  const std::size_t left = storage.capacity() - storage.used();
  // Checked before the subtraction below, which is unsigned and would wrap.
  if (room > left) {
    ADD_FAILURE() << "the string storage has " << left << " bytes left, not " << room;
    return;
  }
  std::size_t fill = left - room;
  fillers_.reserve(fill / String::kMaxLength + 1);
  while (fill > 0) {
    // Full-length fillers come first; a shorter last one makes the remainder exact.
    const std::size_t size = std::min<std::size_t>(fill, String::kMaxLength);
    fillers_.emplace_back(std::string(size, 'f'));
    fill -= size;
  }
  EXPECT_EQ(storage.capacity() - storage.used(), room);
}

}  // namespace tavik::testing
