#include "domains/ultra/manager.hpp"

#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"

namespace halvek::ultra {

std::expected<UltraOrderFull, UltraError> UltraManager::get_order(std::string_view wallet_pubkey,
                                                                  std::string_view input_mint,
                                                                  std::string_view output_mint, std::uint64_t amount,
                                                                  std::optional<std::uint16_t> slippage_bps) const {
  return ultra::get_order(endpoint_, util::trim(wallet_pubkey), util::trim(input_mint), util::trim(output_mint), amount,
                          slippage_bps);
}

std::expected<UltraExecuteResponse, UltraError> UltraManager::execute_order(sqlite::Connection& conn,
                                                                            std::string_view wallet_id,
                                                                            std::string_view tx_base64,
                                                                            std::string_view /*request_id*/) const {
  std::string public_key;
  {
    // The entry and the keypair wipe themselves at the end of this block, before anything is sent.
    auto vault = wallet::WalletDb::get_vault(conn, wallet_id);
    if (!vault) return std::unexpected(UltraError(vault.error()));
    // The decoder checks that the public half belongs to the secret half; its texts quote nothing.
    auto keypair = solana::Keypair::from_base58(util::trim(vault->secret_key.reveal()));
    if (!keypair)
      return std::unexpected(UltraError::internal("wallet secret is not a Solana keypair: " + keypair.error().text()));
    public_key = keypair->pubkey().to_base58();
  }
  return ultra::execute_order(endpoint_, public_key, util::trim(tx_base64));
}

}  // namespace halvek::ultra
