#include "platform/util/secret.hpp"

#include <sodium.h>

namespace halvek::util {

void secure_wipe(void* data, std::size_t size) noexcept { sodium_memzero(data, size); }

}  // namespace halvek::util
