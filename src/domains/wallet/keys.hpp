#pragma once
// Wallet rules that need no database: the address index of a stored path, and the reading of
// imported secrets and watch-only addresses.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/secret.hpp"

namespace halvek::wallet {

// The address index of a vault path: the last piece of an EVM path "m/44'/60'/…", the
// account number of a Solana path; none for "imported" or any path without a number there.
std::optional<std::uint32_t> extract_index(std::string_view path);

// A Solana secret in base58, trimmed: 32 bytes are a seed, 64 bytes a seed followed by a
// public half that is replaced by the seed's own. Failures are Internal with the import's texts.
std::expected<solana::Keypair, WalletError> keypair_from_base58_secret(const util::SecretString& text);

// A Solana address, trimmed, written in base58 again. Failures are Internal.
std::expected<std::string, WalletError> parse_watch_only_address(std::string_view text);

}  // namespace halvek::wallet
