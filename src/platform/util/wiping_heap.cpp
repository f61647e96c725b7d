// The C heap's free and realloc, wiping every block before it goes back to the allocator. The
// linker takes this file into any program of the core (it defines free, which every program
// needs): its own code, the toolkit, the web engine on the C heap and every other library then
// free through here, so a key or phrase that passed through any of them is gone once the block
// that held it is freed. Without it the allocator's free lists and caches keep those bytes until
// the block happens to be reused.
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/util/secret.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVEK_OWN_FREE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HALVEK_OWN_FREE 0
#endif
#endif
#ifndef HALVEK_OWN_FREE
#define HALVEK_OWN_FREE 1
#endif

#if HALVEK_OWN_FREE
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);

void free(void* block) {
  if (block != nullptr) explicit_bzero(block, malloc_usable_size(block));
  __libc_free(block);
}

// Always a new block: glibc's own realloc would move or shrink the old one without wiping it.
void* realloc(void* block, std::size_t size) {
  if (block == nullptr) return __libc_malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  const std::size_t old = malloc_usable_size(block);
  if (size <= old && size > old / 2) return block;
  void* moved = __libc_malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(old, size));
  free(block);
  return moved;
}
}
#endif

namespace halvek::util {

bool wipe_freed_heap_blocks() noexcept { return HALVEK_OWN_FREE != 0; }

}  // namespace halvek::util
