#include "domains/mint/types.hpp"

#include <array>
#include <string_view>

#include "platform/util/try.hpp"

namespace halvek::mint {
namespace {

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

void to_json(Json& j, const MintAddress& v) {
  j = Json::object();
  j["id"] = v.id;
  j["symbol"] = v.symbol;
  j["address"] = v.address;
  j["decimals"] = v.decimals;
  j["supply"] = v.supply ? Json(*v.supply) : Json(nullptr);
}

void to_json(Json& j, const MintExportRow& v) {
  j = Json::object();
  j["symbol"] = v.symbol;
  j["address"] = v.address;
  j["decimals"] = v.decimals;
}

void to_json(Json& j, const MintsExportJson& v) {
  j = Json::object();
  j["version"] = v.version;
  j["cluster"] = v.cluster;
  j["exported_at"] = v.exported_at;
  j["mints"] = Json::array();
  for (const auto& row : v.mints) j["mints"].push_back(Json(row));
}

void to_json(Json& j, const MintsImportResult& v) {
  j = Json::object();
  j["inserted"] = v.inserted;
  j["skipped"] = v.skipped;
  j["errors"] = v.errors;
}

void to_json(Json& j, const CreateMintResponse& v) {
  j = Json::object();
  j["sig_create"] = v.sig_create;
  j["sig_mint_to"] = opt(v.sig_mint_to);
  j["mint"] = v.mint;
  j["recipient_ata"] = opt(v.recipient_ata);
  j["program"] = v.program;
}

void to_json(Json& j, const MintToExistingResponse& v) {
  j = Json::object();
  j["sig_mint_to"] = v.sig_mint_to;
  j["recipient_ata"] = v.recipient_ata;
}

void to_json(Json& j, const MintOnchainInfo& v) {
  j = Json::object();
  j["mint"] = v.mint;
  j["supply_raw"] = v.supply_raw;
  j["decimals"] = v.decimals;
  j["ui_amount"] = v.ui_amount;
}

std::expected<MintExportRow, std::string> read_mint_export_row(const Json& v) {
  static constexpr std::array<std::string_view, 3> keys{"symbol", "address", "decimals"};
  HALVEK_TRY(f, json::ObjectReader::of_record(v, "MintExportRow", keys));
  MintExportRow row;
  HALVEK_TRY(symbol, f.text("symbol"));
  HALVEK_TRY(address, f.text("address"));
  HALVEK_TRY(decimals, f.integer<std::uint8_t>("decimals"));
  row.symbol = std::move(symbol);
  row.address = std::move(address);
  row.decimals = decimals;
  return row;
}

std::expected<MintsImportJson, std::string> read_mints_import_json(const Json& v) {
  static constexpr std::array<std::string_view, 3> keys{"version", "cluster", "mints"};
  HALVEK_TRY(f, json::ObjectReader::of_record(v, "MintsImportJson", keys));
  MintsImportJson doc;
  HALVEK_TRY(version, f.integer<std::uint32_t>("version"));
  HALVEK_TRY(cluster, f.text("cluster"));
  HALVEK_TRY(mints, f.require("mints"));
  if (!mints->is_array()) return std::unexpected(json::invalid_type(*mints, "a sequence"));
  doc.version = version;
  doc.cluster = std::move(cluster);
  for (const auto& element : *mints) {
    HALVEK_TRY(row, read_mint_export_row(element));
    doc.mints.push_back(std::move(row));
  }
  return doc;
}

std::expected<CreateMintInput, std::string> read_create_mint_input(const Json& v) {
  static constexpr std::array<std::string_view, 6> keys{"base58_secret", "decimals",        "initial_supply",
                                                        "program",       "recipient_owner", "freeze_authority"};
  HALVEK_TRY(f, json::ObjectReader::of_record(v, "CreateMintInput", keys));
  CreateMintInput in;
  HALVEK_TRY(secret, f.text("base58_secret"));
  in.base58_secret = util::SecretString(std::move(secret));
  HALVEK_TRY(decimals, f.integer<std::uint8_t>("decimals"));
  HALVEK_TRY(initial_supply, f.opt_integer<std::uint64_t>("initial_supply"));
  HALVEK_TRY(program, f.opt_text("program"));
  HALVEK_TRY(recipient_owner, f.opt_text("recipient_owner"));
  HALVEK_TRY(freeze_authority, f.opt_text("freeze_authority"));
  in.decimals = decimals;
  in.initial_supply = initial_supply;
  in.program = std::move(program);
  in.recipient_owner = std::move(recipient_owner);
  in.freeze_authority = std::move(freeze_authority);
  return in;
}

std::expected<MintToExistingInput, std::string> read_mint_to_existing_input(const Json& v) {
  static constexpr std::array<std::string_view, 5> keys{"base58_secret", "mint", "amount", "program",
                                                        "recipient_owner"};
  HALVEK_TRY(f, json::ObjectReader::of_record(v, "MintToExistingInput", keys));
  MintToExistingInput in;
  HALVEK_TRY(secret, f.text("base58_secret"));
  in.base58_secret = util::SecretString(std::move(secret));
  HALVEK_TRY(mint, f.text("mint"));
  HALVEK_TRY(amount, f.integer<std::uint64_t>("amount"));
  HALVEK_TRY(program, f.opt_text("program"));
  HALVEK_TRY(recipient_owner, f.opt_text("recipient_owner"));
  in.mint = std::move(mint);
  in.amount = amount;
  in.program = std::move(program);
  in.recipient_owner = std::move(recipient_owner);
  return in;
}

std::expected<SetMintAuthorityInput, std::string> read_set_mint_authority_input(const Json& v) {
  static constexpr std::array<std::string_view, 5> keys{"base58_secret", "mint", "authority_type", "new_authority",
                                                        "program"};
  HALVEK_TRY(f, json::ObjectReader::of_record(v, "SetMintAuthorityInput", keys));
  SetMintAuthorityInput in;
  HALVEK_TRY(secret, f.text("base58_secret"));
  in.base58_secret = util::SecretString(std::move(secret));
  HALVEK_TRY(mint, f.text("mint"));
  HALVEK_TRY(authority_type, f.text("authority_type"));
  HALVEK_TRY(new_authority, f.opt_text("new_authority"));
  HALVEK_TRY(program, f.opt_text("program"));
  in.mint = std::move(mint);
  in.authority_type = std::move(authority_type);
  in.new_authority = std::move(new_authority);
  in.program = std::move(program);
  return in;
}

}  // namespace halvek::mint
