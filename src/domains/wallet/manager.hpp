#pragma once
// Wallet rules that need no database, kept as members for callers that name the class; the
// rules themselves live in keys.hpp, below the db.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "domains/wallet/keys.hpp"
#include "error/error.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/secret.hpp"

namespace halvek::wallet {

class WalletManager {
 public:
  // See wallet::extract_index.
  static std::optional<std::uint32_t> extract_index(std::string_view path);

  // See wallet::keypair_from_base58_secret.
  static std::expected<solana::Keypair, WalletError> keypair_from_base58_secret(const util::SecretString& text);

  // See wallet::parse_watch_only_address.
  static std::expected<std::string, WalletError> parse_watch_only_address(std::string_view text);
};

}  // namespace halvek::wallet
