/*
 * Wipes memory through libsodium and turns off core dumps and dumpability.
 */
#include "platform/util/secret.hpp"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace halvek::util {

void secure_wipe(void* data, std::size_t size) noexcept { sodium_memzero(data, size); }

bool forbid_core_dumps() noexcept {
  const rlimit none{0, 0};
  // setrlimit's result is kept so prctl still runs when it fails.
  const bool no_core = setrlimit(RLIMIT_CORE, &none) == 0;
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && no_core;
}

}  // namespace halvek::util
