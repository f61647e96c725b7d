/*
 * Maps the two key schemes to and from their text, reading it from JSON arguments and database
 * columns and writing it back, and sets how the three wallet records become JSON. The position of
 * each name in kSchemeNames is the scheme's enumerator value, so every conversion goes by index:
 * to_text indexes the array, while from_text and the JSON reader search it and cast the index they
 * find. Adding a scheme means adding its name at the matching position. The record writers follow
 * the field lists given to HALVEK_JSON_RECORD, and that order sets the key order the tests check.
 */
#include "domains/wallet/types.hpp"

#include <array>
#include <type_traits>

#include "platform/json/record.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::wallet {
namespace {

// In the order of WalletKeyScheme.
constexpr std::array<std::string_view, 2> kSchemeNames{"solana_ed25519", "evm_secp256k1"};

// Linear, case-sensitive search: only an exact match succeeds, so "EVM_SECP256K1" or a name with
// stray spaces yields nullopt.
std::optional<WalletKeyScheme> from_text(std::string_view text) {
  for (std::size_t i = 0; i < kSchemeNames.size(); ++i)
    if (kSchemeNames[i] == text) return static_cast<WalletKeyScheme>(i);
  return std::nullopt;
}

}  // namespace

std::string_view to_text(WalletKeyScheme scheme) { return kSchemeNames[static_cast<std::size_t>(scheme)]; }

std::expected<WalletKeyScheme, std::string> read_key_scheme(const json::Json& value) {
  // read_variant yields the index of the matching name, which the cast below turns into the
  // enumerator; on failure its message becomes this function's error unchanged.
  HALVEK_TRY(i, json::read_variant(value, kSchemeNames));
  return static_cast<WalletKeyScheme>(i);
}

std::expected<WalletKeyScheme, WalletError> key_scheme_from_column(std::string_view text) {
  const auto trimmed = util::trim(text);
  if (auto s = from_text(trimmed)) return *s;
  // The message quotes the trimmed text, so " EVM_SECP256K1 " is reported as 'EVM_SECP256K1'.
  return std::unexpected(WalletError::internal("invalid key_scheme '" + std::string(trimmed) +
                                               "', expected solana_ed25519|evm_secp256k1"));
}

// The std::type_identity tag lets a generic JSON reader pick this overload by type before any
// value exists.
std::expected<WalletKeyScheme, std::string> read_json(std::type_identity<WalletKeyScheme>, const json::Json& value) {
  return read_key_scheme(value);
}
json::Json write_json(const WalletKeyScheme& scheme) { return json::Json(std::string(to_text(scheme))); }

using json::field;

HALVEK_JSON_RECORD(Wallet, "Wallet", Keyed, field<&Wallet::id>("id"), field<&Wallet::box_id>("box_id"),
                   field<&Wallet::public_key>("public_key"), field<&Wallet::key_scheme>("key_scheme"),
                   field<&Wallet::title>("title"), field<&Wallet::description>("description"));
HALVEK_JSON_RECORD(WalletWithBoxDto, "WalletWithBoxDto", Keyed, field<&WalletWithBoxDto::id>("id"),
                   field<&WalletWithBoxDto::box_id>("box_id"), field<&WalletWithBoxDto::box_title>("box_title"),
                   field<&WalletWithBoxDto::title>("title"), field<&WalletWithBoxDto::public_key>("public_key"),
                   field<&WalletWithBoxDto::key_scheme>("key_scheme"));
HALVEK_JSON_RECORD(WalletVault, "WalletVault", Keyed, field<&WalletVault::wallet_id>("wallet_id"),
                   field<&WalletVault::derivation_path>("derivation_path"),
                   field<&WalletVault::public_key>("public_key"), field<&WalletVault::secret_key>("secret_key"));

void to_json(json::Json& j, WalletKeyScheme scheme) { j = write_json(scheme); }

void to_json(json::Json& j, const Wallet& w) { j = json::write_record(w); }

void to_json(json::Json& j, const WalletWithBoxDto& w) { j = json::write_record(w); }

// The field list leaves the secret out; this one writer reveals it.
void to_json(json::Json& j, const WalletVault& v) {
  j = json::write_record(v);
  // Assigns the revealed text over the value the record writer put under the secret_key key.
  // Because that key is already in the record, it keeps its place after public_key, which the
  // key-order test checks.
  j["secret_key"] = v.secret_key.reveal();
}

}  // namespace halvek::wallet
