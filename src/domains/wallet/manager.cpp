/*
 * Forwards each static member of WalletManager to the free function of the same name in wallet::,
 * so both spellings give identical results and error texts.
 */
#include "domains/wallet/manager.hpp"

namespace halvek::wallet {

std::optional<std::uint32_t> WalletManager::extract_index(std::string_view path) { return wallet::extract_index(path); }

std::expected<solana::Keypair, WalletError> WalletManager::keypair_from_base58_secret(const util::SecretString& text) {
  return wallet::keypair_from_base58_secret(text);
}

std::expected<std::string, WalletError> WalletManager::parse_watch_only_address(std::string_view text) {
  return wallet::parse_watch_only_address(text);
}

}  // namespace halvek::wallet
