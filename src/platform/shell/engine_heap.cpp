#include "platform/shell/engine_heap.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/util/secret.hpp"

extern char** environ;

namespace halvek::shell {
namespace {

// Set, the engine allocates from the C heap instead of its own.
char kEngineHeapEntry[] = "Malloc=1";
char* displaced = nullptr;

bool named(const char* entry, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// Runs before any library starts, on the environment array that the C library is about to take
// as its own. No entry can be added to that array, so one is lent: the shell's "_" where there
// is one (no library reads it), else the last.
void lend_environment_entry(int, char**, char** envp) {
  if (!util::wipe_freed_heap_blocks() || envp == nullptr || envp[0] == nullptr) return;
  char** slot = nullptr;
  for (char** e = envp; *e != nullptr; ++e) {
    if (named(*e, "Malloc")) return;  // chosen by whoever started the program
    if (named(*e, "_") || e[1] == nullptr) slot = slot != nullptr && named(*slot, "_") ? slot : e;
  }
  displaced = *slot;
  *slot = kEngineHeapEntry;
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kLendEnvironmentEntry)(int, char**,
                                                                                  char**) = lend_environment_entry;

}  // namespace

void give_back_environment() noexcept {
  if (displaced == nullptr) return;
  // The array may have been copied since (a library's setenv); the lent entry went with it.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (*e == kEngineHeapEntry) {
      *e = displaced;
      break;
    }
  displaced = nullptr;
}

void choose_engine_collector() noexcept { setenv("JSC_useGenerationalGC", "0", 0); }

}  // namespace halvek::shell
