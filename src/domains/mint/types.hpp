#pragma once
// Records of the mint register, its export file, and the on-chain mint operations. JSON keys
// are the field names, written in declaration order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/util/secret.hpp"

namespace halvek::mint {

using json::Json;

// One register row with the mint's raw total supply (none when the lookup failed).
struct MintAddress {
  std::string id;
  std::string symbol;
  std::string address;
  std::uint8_t decimals = 0;
  std::optional<double> supply;
  // Another row's symbol looks the same (the register listing marks both); false elsewhere.
  bool lookalike = false;
  // The endpoint answered that no mint is at the address; false when it was not asked or failed.
  bool not_on_chain = false;
};

struct MintExportRow {
  std::string symbol;
  std::string address;
  std::uint8_t decimals = 0;
};

struct MintsExportJson {
  std::uint32_t version = 1;
  std::string cluster;
  std::int64_t exported_at = 0;
  std::vector<MintExportRow> mints;
};

struct MintsImportJson {
  std::uint32_t version = 0;
  std::string cluster;
  std::vector<MintExportRow> mints;
};

struct MintsImportResult {
  std::uint32_t inserted = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> errors;
};

struct CreateMintInput {
  util::SecretString base58_secret;
  std::uint8_t decimals = 0;
  std::optional<std::uint64_t> initial_supply;
  std::optional<std::string> program;
  std::optional<std::string> recipient_owner;
  std::optional<std::string> freeze_authority;
};

struct MintToExistingInput {
  util::SecretString base58_secret;
  std::string mint;
  std::uint64_t amount = 0;
  std::optional<std::string> program;  // accepted, unused: the mint account's owner decides
  std::optional<std::string> recipient_owner;
};

struct SetMintAuthorityInput {
  util::SecretString base58_secret;
  std::string mint;
  std::string authority_type;
  std::optional<std::string> new_authority;
  std::optional<std::string> program;  // accepted, unused: the mint account's owner decides
};

struct CreateMintResponse {
  std::string sig_create;
  std::optional<std::string> sig_mint_to;
  std::string mint;
  std::optional<std::string> recipient_ata;
  std::string program;
};

struct MintToExistingResponse {
  std::string sig_mint_to;
  std::string recipient_ata;
};

struct MintOnchainInfo {
  std::string mint;
  std::string supply_raw;
  std::uint8_t decimals = 0;
  double ui_amount = 0;
};

void to_json(Json& j, const MintAddress& v);
void to_json(Json& j, const MintExportRow& v);
void to_json(Json& j, const MintsExportJson& v);
void to_json(Json& j, const MintsImportResult& v);
void to_json(Json& j, const CreateMintResponse& v);
void to_json(Json& j, const MintToExistingResponse& v);
void to_json(Json& j, const MintOnchainInfo& v);

// Readers of argument records: a JSON object by key (unknown keys ignored) or a JSON array of
// every field in declaration order. Errors are the reader's message; no string value is quoted.
std::expected<MintsImportJson, std::string> read_mints_import_json(const Json& v);
std::expected<MintExportRow, std::string> read_mint_export_row(const Json& v);
std::expected<CreateMintInput, std::string> read_create_mint_input(const Json& v);
std::expected<MintToExistingInput, std::string> read_mint_to_existing_input(const Json& v);
std::expected<SetMintAuthorityInput, std::string> read_set_mint_authority_input(const Json& v);

}  // namespace halvek::mint
