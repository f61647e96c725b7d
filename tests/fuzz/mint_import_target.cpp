// The mint import document and the on-chain mint inputs.
#include <cstdint>
#include <string_view>

#include "domains/mint/types.hpp"

// Parses the input once and hands the same value to all four mint readers, whose results are
// dropped: only a crash or a sanitizer report counts here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = halvek::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Text that is not JSON stops here.
  if (!value) return 0;
  (void)halvek::mint::read_mints_import_json(*value);
  (void)halvek::mint::read_create_mint_input(*value);
  (void)halvek::mint::read_mint_to_existing_input(*value);
  (void)halvek::mint::read_set_mint_authority_input(*value);
  return 0;
}
