#pragma once
// Wallet keys from a BIP-39 phrase and an address index: Solana keys (Ed25519, SLIP-0010) and
// EVM keys (secp256k1, BIP-32), each on a fixed path. Pure computation, safe on any thread;
// nothing is cached: a call with a phrase stretches it again, so callers deriving many indexes
// of one phrase stretch it once with hd_seed (and take its keys from one SolanaKeyChain).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/solana/keypair.hpp"
#include "platform/util/secret.hpp"

namespace halvek::crypto {

struct GeneratedWallet {
  // Solana: base58 of the 32-byte public key. EVM: "0x" and 40 lower-case hex digits.
  std::string public_key;
  // Solana: base58 of the 64-byte keypair (seed, then public key). EVM: "0x" and 64 hex digits.
  util::SecretString secret_key;
  // The phrase exactly as passed in.
  util::SecretString phrase;
};

// "m/44'/501'/{index}'/0'" and "m/44'/60'/0'/0/{index}".
std::string solana_derivation_path(std::uint32_t index);
std::string evm_derivation_path(std::uint32_t index);

// The Solana key at solana_derivation_path(index). Errors are the texts the commands pass on,
// e.g. "invalid mnemonic: the mnemonic has an invalid checksum".
std::expected<GeneratedWallet, std::string> derive_hd_wallet(std::string_view phrase, std::uint32_t index);
// The phrase's 64-byte BIP-39 seed (empty passphrase); fails as derive_hd_wallet does.
std::expected<util::SecretBytes, std::string> hd_seed(std::string_view phrase);
// derive_hd_wallet from a seed of hd_seed; the answer's `phrase` is left empty.
std::expected<GeneratedWallet, std::string> derive_hd_wallet_from_seed(const util::SecretBytes& seed,
                                                                       std::uint32_t index);
// The Solana keys of one seed of hd_seed, index after index: the path steps every index
// shares are taken once, when it is made, and so is the keyed HMAC state of the next step.
// Holds key material, wiped with it.
class SolanaKeyChain {
 public:
  static std::expected<SolanaKeyChain, std::string> from_seed(const util::SecretBytes& seed);
  // The keypair at solana_derivation_path(index), the one derive_hd_wallet_from_seed encodes.
  std::expected<solana::Keypair, std::string> keypair(std::uint32_t index) const;

 private:
  SolanaKeyChain() = default;
  util::SecretBytes key_;
  // crypto_auth_hmacsha512_state keyed with the shared node's chain code, as bytes.
  util::SecretBytes keyed_;
};

// The EVM key at evm_derivation_path(index); an index of 2^31 or more is refused.
std::expected<GeneratedWallet, std::string> derive_evm_wallet(std::string_view phrase, std::uint32_t index);

// "0x" and two lower-case hex digits per byte.
std::string to_hex0x(std::span<const std::uint8_t> bytes);

// The path reader of derive_hd_wallet: components in order, bit 31 set where the piece ends
// with an apostrophe; empty pieces are skipped. Fails with "invalid path root: {piece}" or
// "invalid path component: {piece}".
std::expected<std::vector<std::uint32_t>, std::string> read_hd_path(std::string_view path);

}  // namespace halvek::crypto
