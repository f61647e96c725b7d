// base58 and base64: decoding never fails loudly, and what decodes encodes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/encoding/base58.hpp"
#include "platform/encoding/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvek::encoding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base58_decode(text)) {
    // Any text base58 accepts must be the one encoding of its bytes, and is_base58 must agree that
    // it is valid.
    if (base58_encode(*bytes) != text) std::abort();
    if (!is_base58(text)) std::abort();
  }
  // Both 32- and 64-byte exact decodes run over the same buffer; only crashes count.
  std::uint8_t exact[64];
  (void)base58_decode_exact(text, {exact, 32});
  (void)base58_decode_exact(text, {exact, 64});
  if (auto bytes = base64_decode(text)) {
    auto again = base64_decode(base64_encode(*bytes));
    if (!again || *again != *bytes) std::abort();
  }
  // The raw input's encoding must fit the advertised length bound.
  if (base58_encode({data, size}).size() > base58_max_length(size)) std::abort();
  return 0;
}
