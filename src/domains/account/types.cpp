/*
 * Binds each token-account record to its JSON keys once, through one record description per type,
 * and builds this domain's to_json, text-writing and argument-reading functions on those
 * descriptions. Output records go out through write_record, take_record or write_record_text.
 * Input records come back from read_record as the value or as the reader's error text.
 */
#include "domains/account/types.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::account {

using json::field;

// Written only; a listing writes thousands of these, the texts moved out of spent records.
HALVEK_JSON_RECORD(TokenAccount, "TokenAccount", Keyed, field<&TokenAccount::owner>("owner"),
                   field<&TokenAccount::address>("address"), field<&TokenAccount::mint>("mint"),
                   field<&TokenAccount::token_symbol>("token_symbol"), field<&TokenAccount::balance>("balance"),
                   field<&TokenAccount::raw_balance>("raw_balance"), field<&TokenAccount::decimals>("decimals"),
                   field<&TokenAccount::is_frozen>("is_frozen"), field<&TokenAccount::program>("program"));
// Only written, through the single const to_json overload below; unlike TokenAccount it has no
// rvalue overload and no text writer.
HALVEK_JSON_RECORD(CreateAtaResponse, "CreateAtaResponse", Keyed, field<&CreateAtaResponse::signature>("signature"),
                   field<&CreateAtaResponse::ata>("ata"), field<&CreateAtaResponse::owner>("owner"),
                   field<&CreateAtaResponse::mint>("mint"), field<&CreateAtaResponse::program>("program"));

// Read only: a JSON object, looked up in this order.
HALVEK_JSON_RECORD(CreateAtaFrontendInput, "CreateAtaFrontendInput", Keyed,
                   field<&CreateAtaFrontendInput::wallet_id>("walletId"), field<&CreateAtaFrontendInput::mint>("mint"),
                   field<&CreateAtaFrontendInput::program>("program"));
// Every key here is the member name exactly as declared, sender_wallet_id included, unlike the
// create input, which reads wallet_id from "walletId".
HALVEK_JSON_RECORD(TokenTransferInput, "TokenTransferInput", Keyed,
                   field<&TokenTransferInput::sender_wallet_id>("sender_wallet_id"),
                   field<&TokenTransferInput::from_token_account>("from_token_account"),
                   field<&TokenTransferInput::mint>("mint"), field<&TokenTransferInput::symbol>("symbol"),
                   field<&TokenTransferInput::program>("program"),
                   field<&TokenTransferInput::recipient_pubkey>("recipient_pubkey"),
                   field<&TokenTransferInput::amount_ui>("amount_ui"),
                   field<&TokenTransferInput::decimals>("decimals"));

void to_json(Json& j, const TokenAccount& v) { j = json::write_record(v); }
// Chosen over the const overload whenever the argument is an rvalue, as in to_json(j,
// std::move(account)); the caller should not rely on the record's texts afterwards.
void to_json(Json& j, TokenAccount&& v) { j = json::take_record(std::move(v)); }
void to_json(Json& j, const CreateAtaResponse& v) { j = json::write_record(v); }
void write_text(const TokenAccount& v, json::TextWriter& out) { json::write_record_text(v, out); }

// Both readers forward to read_record unchanged, so the record description above alone decides
// which keys are read.
std::expected<CreateAtaFrontendInput, std::string> read_create_ata_input(const Json& v) {
  return json::read_record<CreateAtaFrontendInput>(v);
}
std::expected<TokenTransferInput, std::string> read_token_transfer_input(const Json& v) {
  return json::read_record<TokenTransferInput>(v);
}

}  // namespace halvek::account
