#pragma once

#include <cstddef>

namespace tavik::testing {

// Counts what the calling thread takes from the heap through operator new while it lives, so
// that a test can see that a loop's pass allocates nothing. Other threads are not counted.
// Under AddressSanitizer, whose allocator answers operator new itself, nothing is counted.
class HeapCount {
 public:
  HeapCount();
  ~HeapCount();
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;

  // Whether this build counts at all.
  static bool available();
  std::size_t allocations() const { return allocations_; }

 private:
  std::size_t allocations_ = 0;
  std::size_t* outer_;
};

}  // namespace tavik::testing
