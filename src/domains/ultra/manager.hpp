#pragma once
// The steps between the swap-order commands and their requests. Holds only its endpoint; any
// thread. Both calls block for the network.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "domains/ultra/net.hpp"
#include "domains/ultra/types.hpp"
#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::ultra {

class UltraManager {
 public:
  explicit UltraManager(UltraEndpoint endpoint = {}) : endpoint_(std::move(endpoint)) {}

  // Trims the three texts (Unicode White_Space) and asks for the order; nothing else is checked.
  std::expected<UltraOrderFull, UltraError> get_order(std::string_view wallet_pubkey, std::string_view input_mint,
                                                      std::string_view output_mint, std::uint64_t amount,
                                                      std::optional<std::uint16_t> slippage_bps) const;

  // Reads the wallet's vault entry (the id untrimmed) and sends the public key inside its keypair,
  // which must be 64 base58 bytes whose halves belong together, with the trimmed transaction.
  // Nothing is sent when the entry is missing or not such a keypair; `request_id` is not sent.
  std::expected<UltraExecuteResponse, UltraError> execute_order(sqlite::Connection& conn, std::string_view wallet_id,
                                                                std::string_view tx_base64,
                                                                std::string_view request_id) const;

 private:
  UltraEndpoint endpoint_;
};

}  // namespace halvek::ultra
