#pragma once
// The mint register's checks and supplies, and the on-chain mint operations. No state: each
// function takes the RPC client, or the means to build one, that its command hands in.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/mint/types.hpp"
#include "error/error.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"

namespace halvek::mint {

// Reads a supply's amount text.
using util::parse_float_literal;

// What a mint creation answers, plus the owner its recipient account was derived from.
struct CreatedMint {
  CreateMintResponse response;
  std::string recipient_owner;
};

// What the on-chain operations are handed by their commands.
struct Env {
  // A fresh client for the endpoint in use, built once the input has been checked.
  std::function<solana::RpcClient()> rpc_client;
};

struct MintManager {
  static std::expected<void, WalletError> validate_mint_row(const MintExportRow& row);

  // What every writer of the register refuses, so that no row can pass for another: a symbol
  // with an invisible or direction-control character, an address that is not a Solana key.
  static std::expected<void, WalletError> check_symbol(const std::string& symbol);
  static std::expected<void, WalletError> check_address(const std::string& symbol, const std::string& address);

  // Marks each row whose symbol looks like another row's symbol (equal confusable skeletons).
  static void mark_lookalikes(std::vector<MintAddress>& mints);

  // The export document taken back: refused whole when the register has no cluster, for
  // another version, another cluster or no rows; else each row checked, then stored or
  // skipped with its reason (MintDb::import_rows).
  static std::expected<MintsImportResult, WalletError> import_mints_json(sqlite::Connection& conn,
                                                                         const MintsImportJson& payload);

  // Fills in each mint's supply from getTokenSupply: one request per mint with a valid
  // address, several at once; any failure leaves that supply none, and the node's refusal of the
  // address as a mint marks the row not_on_chain.
  static void read_supplies(const solana::RpcClient& client, std::vector<MintAddress>& mints);

  // Blocking network operations; each signs with the input's keypair and waits for
  // confirmation. Errors are the finished texts.
  static std::expected<CreatedMint, std::string> net_create_mint(const Env& env, const CreateMintInput& input);
  static std::expected<MintToExistingResponse, std::string> net_mint_to_existing(const Env& env,
                                                                                 const MintToExistingInput& input);
  static std::expected<void, std::string> net_set_mint_authority(const Env& env, const SetMintAuthorityInput& input);
};

}  // namespace halvek::mint
