#pragma once
// The mint register (table `mints`) and the on-chain mint operations. No state: each function
// takes the session's connection or RPC client itself, or what it is handed.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "domains/mint/types.hpp"
#include "error/error.hpp"

namespace halvek::sqlite {
class Connection;
}

namespace halvek::mint {

// A decimal float text (an optional leading '+'), to the nearest value; "invalid float literal".
std::expected<double, std::string> parse_float(std::string_view text);

// What a mint creation answers, plus the owner its recipient account was derived from.
struct CreatedMint {
  CreateMintResponse response;
  std::string recipient_owner;
};

struct MintManager {
  // The register in LOWER(symbol) order, each row with its supply from getTokenSupply (one
  // request per row with a valid address; any failure leaves that supply none).
  static std::expected<std::vector<MintAddress>, WalletError> load();
  // The config "cluster" value, trimmed.
  static std::expected<std::string, WalletError> get_cluster(sqlite::Connection& conn);
  static std::expected<void, WalletError> validate_mint_row(const MintExportRow& row);

  // The new row's id.
  static std::expected<std::string, WalletError> create(const std::string& symbol, const std::string& address,
                                                        std::uint8_t decimals);
  static std::expected<void, WalletError> update(const std::string& id, const std::string& symbol,
                                                 const std::string& address, std::uint8_t decimals);
  static std::expected<void, WalletError> remove(const std::string& id);
  // The export document as text.
  static std::expected<std::string, WalletError> export_mints_json();
  static std::expected<MintsImportResult, WalletError> import_mints_json(const MintsImportJson& payload);

  // Blocking network operations; each signs with the input's keypair and waits for
  // confirmation. Errors are the finished texts.
  static std::expected<CreatedMint, std::string> net_create_mint(const CreateMintInput& input);
  static std::expected<MintToExistingResponse, std::string> net_mint_to_existing(const MintToExistingInput& input);
  static std::expected<void, std::string> net_set_mint_authority(const SetMintAuthorityInput& input);
};

}  // namespace halvek::mint
