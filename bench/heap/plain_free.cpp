// glibc's free and realloc as they are. Linked into a program ahead of the core library, they
// stand in for the wiping ones (the linker then never takes those), so the program runs on the
// plain C heap: the baseline of the wiping free's cost.
#include <cstddef>

extern "C" {
void __libc_free(void* block);
void* __libc_realloc(void* block, std::size_t size);

void free(void* block) { __libc_free(block); }
void* realloc(void* block, std::size_t size) { return __libc_realloc(block, size); }
}

namespace halvek::util {

bool wipe_freed_heap_blocks() noexcept { return false; }

}  // namespace halvek::util
