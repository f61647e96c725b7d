// The mnemonic reader, with the Solana keypair and public key texts.
#include <cstdint>
#include <string_view>

#include "domains/crypto/mnemonic.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/pubkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)halvek::crypto::read_mnemonic(text);
  (void)halvek::solana::Keypair::from_base58(text);
  (void)halvek::solana::Pubkey::parse(text);
  (void)halvek::solana::Signature::parse(text);
  return 0;
}
