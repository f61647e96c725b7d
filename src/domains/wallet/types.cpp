#include "domains/wallet/types.hpp"

#include "platform/util/text.hpp"

namespace halvek::wallet {
namespace {

constexpr std::string_view kSolana = "solana_ed25519";
constexpr std::string_view kEvm = "evm_secp256k1";

std::optional<WalletKeyScheme> from_text(std::string_view text) {
  if (text == kSolana) return WalletKeyScheme::SolanaEd25519;
  if (text == kEvm) return WalletKeyScheme::EvmSecp256k1;
  return std::nullopt;
}

std::string unknown_variant(std::string_view text) {
  return "unknown variant `" + std::string(text) + "`, expected `solana_ed25519` or `evm_secp256k1`";
}

}  // namespace

std::string_view to_text(WalletKeyScheme scheme) { return scheme == WalletKeyScheme::EvmSecp256k1 ? kEvm : kSolana; }

std::expected<WalletKeyScheme, std::string> read_key_scheme(const json::Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto s = from_text(text)) return *s;
    return std::unexpected(unknown_variant(text));
  }
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto it = value.begin();
    const std::string& key = it.key();
    const json::Json& content = it.value();
    auto s = from_text(key);
    if (!s) return std::unexpected(unknown_variant(key));
    if (!content.is_null()) return std::unexpected(json::invalid_type(content, "unit"));
    return *s;
  }
  return std::unexpected(json::invalid_type(value, "string or map"));
}

std::expected<WalletKeyScheme, WalletError> key_scheme_from_column(std::string_view text) {
  const auto trimmed = util::trim(text);
  if (auto s = from_text(trimmed)) return *s;
  return std::unexpected(WalletError::internal("invalid key_scheme '" + std::string(trimmed) +
                                               "', expected solana_ed25519|evm_secp256k1"));
}

void to_json(json::Json& j, WalletKeyScheme scheme) { j = std::string(to_text(scheme)); }

void to_json(json::Json& j, const Wallet& w) {
  j = json::Json::object();
  j["id"] = w.id;
  j["box_id"] = w.box_id;
  j["public_key"] = w.public_key;
  j["key_scheme"] = std::string(to_text(w.key_scheme));
  j["title"] = w.title;
  j["description"] = w.description;
}

void to_json(json::Json& j, const WalletWithBoxDto& w) {
  j = json::Json::object();
  j["id"] = w.id;
  j["box_id"] = w.box_id;
  j["box_title"] = w.box_title;
  j["title"] = w.title;
  j["public_key"] = w.public_key;
  j["key_scheme"] = std::string(to_text(w.key_scheme));
}

void to_json(json::Json& j, const WalletVault& v) {
  j = json::Json::object();
  j["wallet_id"] = v.wallet_id;
  j["derivation_path"] = v.derivation_path;
  j["public_key"] = v.public_key;
  j["secret_key"] = v.secret_key.reveal();
}

}  // namespace halvek::wallet
