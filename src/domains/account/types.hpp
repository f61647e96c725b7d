#pragma once
// Records of the token-account domain. JSON keys are the field names, in declaration order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/json/writer.hpp"

namespace halvek::account {

using json::Json;

// One token account: from the network read, or a stored row of the listing.
struct TokenAccount {
  std::string owner;
  std::string address;
  std::string mint;
  std::string token_symbol;
  double balance = 0;  // written as null when not finite
  std::uint64_t raw_balance = 0;
  std::uint8_t decimals = 0;
  bool is_frozen = false;
  std::string program;  // "classic", "2022", or a token program id text
};

struct CreateAtaFrontendInput {
  std::string wallet_id;  // key "walletId"
  std::string mint;
  std::optional<std::string> program;  // hint, used only when the mint's program cannot be read
};

struct CreateAtaResponse {
  std::string signature;
  std::string ata;
  std::string owner;
  std::string mint;
  std::string program;  // the token program id
};

struct TokenTransferInput {
  std::string sender_wallet_id;
  std::string from_token_account;
  std::string mint;
  std::string symbol;
  std::optional<std::string> program;
  std::string recipient_pubkey;
  double amount_ui = 0;
  std::uint8_t decimals = 0;
};

void to_json(Json& j, const TokenAccount& v);
// Moves the record's texts into the value.
void to_json(Json& j, TokenAccount&& v);
void to_json(Json& j, const CreateAtaResponse& v);
// The text of the record's value, written without building it.
void write_text(const TokenAccount& v, json::TextWriter& out);

// Argument readers: a JSON object, keys not named ignored; errors are the reader's message.
std::expected<CreateAtaFrontendInput, std::string> read_create_ata_input(const Json& v);
std::expected<TokenTransferInput, std::string> read_token_transfer_input(const Json& v);

}  // namespace halvek::account
