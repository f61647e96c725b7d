#pragma once
// Wallet records as the interface sees them, written to JSON with their keys in this order.
#include <expected>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/json/json.hpp"
#include "platform/util/secret.hpp"

namespace halvek::wallet {

// The kind of key a wallet holds; the same text travels as JSON and sits in `wallets.key_scheme`.
enum class WalletKeyScheme { SolanaEd25519, EvmSecp256k1 };

std::string_view to_text(WalletKeyScheme scheme);
// A command argument: exactly one of the two texts, or an object whose only key is one of
// them with a null value. Fails with the JSON reader's message.
std::expected<WalletKeyScheme, std::string> read_key_scheme(const json::Json& value);
// A column value: trimmed, then exactly one of the two texts; otherwise Internal.
std::expected<WalletKeyScheme, WalletError> key_scheme_from_column(std::string_view text);

struct Wallet {
  std::string id;
  std::string box_id;
  std::string public_key;  // base58, or "0x" and 40 lower-case hex digits for EVM keys
  WalletKeyScheme key_scheme = WalletKeyScheme::SolanaEd25519;
  std::string title;
  std::string description;
};

// A wallet with its box's title, for lists across boxes.
struct WalletWithBoxDto {
  std::string id;
  std::string box_id;
  std::string box_title;
  std::string title;
  std::string public_key;
  WalletKeyScheme key_scheme = WalletKeyScheme::SolanaEd25519;
};

// One wallet's vault entry, the secret in the clear: what signers read through WalletDb::get_vault.
struct WalletVault {
  std::string wallet_id;        // as the caller passed it
  std::string derivation_path;  // "m/44'/501'/{i}'/0'", "m/44'/60'/0'/0/{i}" or "imported"
  std::string public_key;
  util::SecretString secret_key;  // base58 of the 64-byte keypair, or "0x" and 64 hex digits for EVM keys
};

void to_json(json::Json& j, WalletKeyScheme scheme);
void to_json(json::Json& j, const Wallet& w);
void to_json(json::Json& j, const WalletWithBoxDto& w);
// Only wallet_get_vault answers this record.
void to_json(json::Json& j, const WalletVault& v);

}  // namespace halvek::wallet
