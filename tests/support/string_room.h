#pragma once

#include <cstddef>
#include <vector>

#include "text/strings.h"

namespace tavik::testing {

// Fills the string storage with strings of its own until exactly `room` bytes of it are left,
// and gives them back when it goes: what a test makes meanwhile meets the storage's real limit
// with strings of a few bytes. Fails the test when the storage has less room than asked.
class StringRoom {
 public:
  explicit StringRoom(std::size_t room);
  StringRoom(const StringRoom&) = delete;
  StringRoom& operator=(const StringRoom&) = delete;

 private:
  std::vector<String> fillers_;
};

}  // namespace tavik::testing
