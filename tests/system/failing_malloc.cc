// Preloaded into the program by out_of_memory.sh: the host's memory runs out for good after a
// given number of allocations. TAVIK_MALLOCS_LEFT is that number; without it nothing fails.
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

namespace {

long left = -2;  // -2: not read yet; -1: no limit

bool refuse() {
  if (left == -2) {
    const char* text = getenv("TAVIK_MALLOCS_LEFT");
    left = text != nullptr ? strtol(text, nullptr, 10) : -1;
  }
  if (left < 0) return false;
  if (left == 0) {
    errno = ENOMEM;
    return true;
  }
  --left;
  return false;
}

}  // namespace

void* malloc(size_t size) { return refuse() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return refuse() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* block, size_t size) { return refuse() ? nullptr : __libc_realloc(block, size); }

}  // extern "C"
