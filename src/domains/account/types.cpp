#include "domains/account/types.hpp"

#include <cmath>

#include "platform/util/try.hpp"

namespace halvek::account {

namespace {

// The record's members in declaration order, appended without the key lookup of operator[]: a
// listing builds thousands of them. The texts are copied from a kept record, moved from a spent one.
template <class Record>
void write_token_account(Json& j, Record&& v) {
  j = Json::object();
  auto& members = j.get_ref<Json::object_t&>();
  members.reserve(9);
  members.emplace_back("owner", std::forward<Record>(v).owner);
  members.emplace_back("address", std::forward<Record>(v).address);
  members.emplace_back("mint", std::forward<Record>(v).mint);
  members.emplace_back("token_symbol", std::forward<Record>(v).token_symbol);
  members.emplace_back("balance", std::isfinite(v.balance) ? Json(v.balance) : Json(nullptr));
  members.emplace_back("raw_balance", v.raw_balance);
  members.emplace_back("decimals", v.decimals);
  members.emplace_back("is_frozen", v.is_frozen);
  members.emplace_back("program", std::forward<Record>(v).program);
}

}  // namespace

void to_json(Json& j, const TokenAccount& v) { write_token_account(j, v); }
void to_json(Json& j, TokenAccount&& v) { write_token_account(j, std::move(v)); }

void to_json(Json& j, const CreateAtaResponse& v) {
  j = Json::object();
  j["signature"] = v.signature;
  j["ata"] = v.ata;
  j["owner"] = v.owner;
  j["mint"] = v.mint;
  j["program"] = v.program;
}

std::expected<CreateAtaFrontendInput, std::string> read_create_ata_input(const Json& v) {
  HALVEK_TRY(r, json::ObjectReader::of(v, "CreateAtaFrontendInput"));
  HALVEK_TRY(wallet_id, r.text("walletId"));
  HALVEK_TRY(mint, r.text("mint"));
  HALVEK_TRY(program, r.opt_text("program"));
  return CreateAtaFrontendInput{std::move(wallet_id), std::move(mint), std::move(program)};
}

std::expected<TokenTransferInput, std::string> read_token_transfer_input(const Json& v) {
  HALVEK_TRY(r, json::ObjectReader::of(v, "TokenTransferInput"));
  TokenTransferInput in;
  HALVEK_TRY(sender_wallet_id, r.text("sender_wallet_id"));
  HALVEK_TRY(from_token_account, r.text("from_token_account"));
  HALVEK_TRY(mint, r.text("mint"));
  HALVEK_TRY(symbol, r.text("symbol"));
  HALVEK_TRY(program, r.opt_text("program"));
  HALVEK_TRY(recipient_pubkey, r.text("recipient_pubkey"));
  HALVEK_TRY(amount_ui, r.number("amount_ui"));
  HALVEK_TRY(decimals, r.integer<std::uint8_t>("decimals"));
  in.sender_wallet_id = std::move(sender_wallet_id);
  in.from_token_account = std::move(from_token_account);
  in.mint = std::move(mint);
  in.symbol = std::move(symbol);
  in.program = std::move(program);
  in.recipient_pubkey = std::move(recipient_pubkey);
  in.amount_ui = amount_ui;
  in.decimals = decimals;
  return in;
}

}  // namespace halvek::account
