#include "support/heap_count.h"

#include <cstdlib>
#include <new>

namespace tavik::testing {
namespace {

thread_local std::size_t* counting = nullptr;

}  // namespace

HeapCount::HeapCount() : outer_(counting) { counting = &allocations_; }
HeapCount::~HeapCount() { counting = outer_; }

#if defined(__SANITIZE_ADDRESS__)
bool HeapCount::available() { return false; }
#else
bool HeapCount::available() { return true; }
#endif

}  // namespace tavik::testing

#if !defined(__SANITIZE_ADDRESS__)
// The test program's operator new, counted, on the C library's allocator; the array and
// nothrow forms come to it, and the delete that goes with it gives the memory back there.
void* operator new(std::size_t size) {
  if (tavik::testing::counting != nullptr) ++*tavik::testing::counting;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif
