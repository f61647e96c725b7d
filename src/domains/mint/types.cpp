/*
 * Registers the JSON layout of each mint record with HALVEK_JSON_RECORD and builds the exported
 * writers and readers on that layout. Keyed records are only written, as objects keyed by field
 * name in the listed order. Positional records are read either from an object by key or from an
 * array that holds every field in the listed order. Each to_json hands off to json::write_value
 * and each read_* to json::read_record, so the field lists here set the key names and array
 * positions for both directions.
 */
#include "domains/mint/types.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::mint {

using json::field;

// Written only.
HALVEK_JSON_RECORD(MintAddress, "MintAddress", Keyed, field<&MintAddress::id>("id"),
                   field<&MintAddress::symbol>("symbol"), field<&MintAddress::address>("address"),
                   field<&MintAddress::decimals>("decimals"), field<&MintAddress::supply>("supply"),
                   field<&MintAddress::lookalike>("lookalike"), field<&MintAddress::not_on_chain>("not_on_chain"));
// The struct gives version a default of 1, so an export whose version is never set still writes 1;
// exported_at is written exactly as it is given.
HALVEK_JSON_RECORD(MintsExportJson, "MintsExportJson", Keyed, field<&MintsExportJson::version>("version"),
                   field<&MintsExportJson::cluster>("cluster"), field<&MintsExportJson::exported_at>("exported_at"),
                   field<&MintsExportJson::mints>("mints"));
HALVEK_JSON_RECORD(MintsImportResult, "MintsImportResult", Keyed, field<&MintsImportResult::inserted>("inserted"),
                   field<&MintsImportResult::skipped>("skipped"), field<&MintsImportResult::errors>("errors"));
// sig_mint_to and recipient_ata are optional members, so a response can carry the create signature
// and the mint without any mint-to part.
HALVEK_JSON_RECORD(CreateMintResponse, "CreateMintResponse", Keyed,
                   field<&CreateMintResponse::sig_create>("sig_create"),
                   field<&CreateMintResponse::sig_mint_to>("sig_mint_to"), field<&CreateMintResponse::mint>("mint"),
                   field<&CreateMintResponse::recipient_ata>("recipient_ata"),
                   field<&CreateMintResponse::program>("program"));
HALVEK_JSON_RECORD(MintToExistingResponse, "MintToExistingResponse", Keyed,
                   field<&MintToExistingResponse::sig_mint_to>("sig_mint_to"),
                   field<&MintToExistingResponse::recipient_ata>("recipient_ata"));
// supply_raw is a string while ui_amount is a double, so the raw supply can keep every digit even
// where a double could not hold it exactly.
HALVEK_JSON_RECORD(MintOnchainInfo, "MintOnchainInfo", Keyed, field<&MintOnchainInfo::mint>("mint"),
                   field<&MintOnchainInfo::supply_raw>("supply_raw"), field<&MintOnchainInfo::decimals>("decimals"),
                   field<&MintOnchainInfo::ui_amount>("ui_amount"));

// Read (and the row also written): an object, or an array of every field in this order.
HALVEK_JSON_RECORD(MintExportRow, "MintExportRow", Positional, field<&MintExportRow::symbol>("symbol"),
                   field<&MintExportRow::address>("address"), field<&MintExportRow::decimals>("decimals"));
// In array form this reads [version, cluster, mints], with each element of mints read as a
// MintExportRow.
HALVEK_JSON_RECORD(MintsImportJson, "MintsImportJson", Positional, field<&MintsImportJson::version>("version"),
                   field<&MintsImportJson::cluster>("cluster"), field<&MintsImportJson::mints>("mints"));
// The array form needs all six fields in this order, so an optional field such as freeze_authority
// still takes its slot; base58_secret is read into a SecretString.
HALVEK_JSON_RECORD(CreateMintInput, "CreateMintInput", Positional,
                   field<&CreateMintInput::base58_secret>("base58_secret"),
                   field<&CreateMintInput::decimals>("decimals"),
                   field<&CreateMintInput::initial_supply>("initial_supply"),
                   field<&CreateMintInput::program>("program"),
                   field<&CreateMintInput::recipient_owner>("recipient_owner"),
                   field<&CreateMintInput::freeze_authority>("freeze_authority"));
// The array form is [base58_secret, mint, amount, program, recipient_owner]; reordering these
// field entries changes which array slot each value is read from.
HALVEK_JSON_RECORD(MintToExistingInput, "MintToExistingInput", Positional,
                   field<&MintToExistingInput::base58_secret>("base58_secret"),
                   field<&MintToExistingInput::mint>("mint"), field<&MintToExistingInput::amount>("amount"),
                   field<&MintToExistingInput::program>("program"),
                   field<&MintToExistingInput::recipient_owner>("recipient_owner"));
// authority_type is read as plain text, and this file never checks its value.
HALVEK_JSON_RECORD(SetMintAuthorityInput, "SetMintAuthorityInput", Positional,
                   field<&SetMintAuthorityInput::base58_secret>("base58_secret"),
                   field<&SetMintAuthorityInput::mint>("mint"),
                   field<&SetMintAuthorityInput::authority_type>("authority_type"),
                   field<&SetMintAuthorityInput::new_authority>("new_authority"),
                   field<&SetMintAuthorityInput::program>("program"));

// Each writer replaces j entirely with the record's written value, so whatever j held before is
// dropped.
void to_json(Json& j, const MintAddress& v) { j = json::write_value(v); }
void to_json(Json& j, const MintExportRow& v) { j = json::write_value(v); }
void to_json(Json& j, const MintsExportJson& v) { j = json::write_value(v); }
void to_json(Json& j, const MintsImportResult& v) { j = json::write_value(v); }
void to_json(Json& j, const CreateMintResponse& v) { j = json::write_value(v); }
void to_json(Json& j, const MintToExistingResponse& v) { j = json::write_value(v); }
void to_json(Json& j, const MintOnchainInfo& v) { j = json::write_value(v); }

// Each reader returns either the record or the reader's error message, and adds no checks beyond
// the field types.
std::expected<MintExportRow, std::string> read_mint_export_row(const Json& v) {
  return json::read_record<MintExportRow>(v);
}
std::expected<MintsImportJson, std::string> read_mints_import_json(const Json& v) {
  return json::read_record<MintsImportJson>(v);
}
std::expected<CreateMintInput, std::string> read_create_mint_input(const Json& v) {
  return json::read_record<CreateMintInput>(v);
}
std::expected<MintToExistingInput, std::string> read_mint_to_existing_input(const Json& v) {
  return json::read_record<MintToExistingInput>(v);
}
std::expected<SetMintAuthorityInput, std::string> read_set_mint_authority_input(const Json& v) {
  return json::read_record<SetMintAuthorityInput>(v);
}

}  // namespace halvek::mint
