/*
 * Builds the display text for each error variant. Variants for a fixed condition carry a fixed
 * text. Variants that report a lower-level failure either prefix its text through with(), as in
 * "Database error: " or "Internal error: ", or keep it word for word, as the http, json,
 * signature, join and too_long factories do. A caller that needs to tell such unprefixed errors
 * apart must check kind(), since the text alone may not show where the failure came from.
 */
#include "error/error.hpp"

namespace halvek {
namespace {

// Copies the prefix and then appends the payload, so wallet_not_found("w1") reads "Wallet not
// found: w1". An empty payload leaves just the prefix with its trailing space.
std::string with(std::string_view prefix, std::string_view payload) {
  std::string s(prefix);
  s += payload;
  return s;
}

// Each session kind maps to one fixed text and takes no payload, so two SessionErrors of the same
// kind always compare equal.
const char* session_text(SessionErrorKind kind) {
  switch (kind) {
    case SessionErrorKind::NotUnsealed:
      return "This App hasn't been unsealed yet. ??????";
    case SessionErrorKind::MutexPoisoned:
      return "Mutex Poisoned";
    case SessionErrorKind::MissingDatabasePath:
      return "Missing Database Path";
    case SessionErrorKind::MissingNetworkUrl:
      return "Missing Solana Network Url";
    case SessionErrorKind::MissingNetworkName:
      return "Missing Solana Network Name";
    case SessionErrorKind::InvalidNetwork:
      return "Invalid Solana Network";
    case SessionErrorKind::MissingLang:
      return "Missing Lang";
  }
  // Reached only for a value outside the listed enumerators, which then carries an empty text.
  return "";
}

}  // namespace

// The text is derived from the kind here, once, so kind() and text() cannot disagree for a
// SessionError.
SessionError::SessionError(Kind kind) : ErrorValue(kind, session_text(kind)) {}

LoginError LoginError::wrong_encryption_key() { return {Kind::WrongEncryptionKey, "Wrong encryption key"}; }
LoginError LoginError::not_sealed_yet() { return {Kind::NotSealedYet, "App not sealed yet"}; }
LoginError LoginError::already_sealed() { return {Kind::AlreadySealed, "Already sealed"}; }
LoginError LoginError::unseal_failure(std::string_view text) {
  return {Kind::UnsealFailure, with("Unseal failure: ", text)};
}

CipherError CipherError::auth_failed() { return {Kind::AuthFailed, "auth failed"}; }
CipherError CipherError::short_input() { return {Kind::ShortInput, "short input"}; }
// Takes the string by value and moves it into the error, so a temporary passed in is not copied
// again.
CipherError CipherError::other(std::string text) { return {Kind::Other, std::move(text)}; }

ConfigDirError ConfigDirError::not_determined() {
  return {Kind::NotDetermined, "Could not determine config directory"};
}
ConfigDirError ConfigDirError::create_failed(std::string_view os_error) {
  return {Kind::CreateFailed, with("Could not create config directory: ", os_error)};
}

WalletError WalletError::duplicate_title() { return {Kind::DuplicateTitle, "Duplicate Title"}; }
WalletError WalletError::wallet_not_found(std::string_view id) {
  return {Kind::WalletNotFound, with("Wallet not found: ", id)};
}
WalletError WalletError::database(std::string_view text) { return {Kind::Database, with("Database error: ", text)}; }
// No prefix is added, so the interface shows the refusal exactly as the caller worded it.
WalletError WalletError::too_long(std::string_view refusal) { return {Kind::TooLong, std::string(refusal)}; }
// The wallet column reader builds its error here, so its text begins "Internal error: invalid
// key_scheme".
WalletError WalletError::internal(std::string_view text) { return {Kind::Internal, with("Internal error: ", text)}; }

WalletBoxError WalletBoxError::duplicate_title() { return {Kind::DuplicateTitle, "Duplicate Title"}; }
WalletBoxError WalletBoxError::duplicate_seed_phrase() { return {Kind::DuplicateSeedPhrase, "Duplicate Seed Phrase"}; }
// The runtime's text passes through unprefixed, so only kind() marks the error as a join failure.
WalletBoxError WalletBoxError::join(std::string_view runtime_text) { return {Kind::Join, std::string(runtime_text)}; }
WalletBoxError WalletBoxError::box_not_found(std::string_view id) {
  return {Kind::BoxNotFound, with("Wallet Box not found: ", id)};
}
WalletBoxError WalletBoxError::internal(std::string_view text) {
  return {Kind::Internal, with("Internal error: ", text)};
}

SolanaManagerError SolanaManagerError::amount_too_small() {
  return {Kind::AmountTooSmall, "Betrag ist zu gering, um Netzwerk- und Providergebühr zu decken"};
}
SolanaManagerError SolanaManagerError::rate_lookup_failed() {
  return {Kind::RateLookupFailed, "Fehler bei Kursabfrage von Jupiter"};
}
// Http, Json and Signature keep the outside text as given; only kind() tells them apart.
SolanaManagerError SolanaManagerError::http(std::string_view client_text) {
  return {Kind::Http, std::string(client_text)};
}
SolanaManagerError SolanaManagerError::config_unavailable() {
  return {Kind::ConfigUnavailable, "Failed to get Solana config"};
}
SolanaManagerError SolanaManagerError::invalid_public_key() {
  return {Kind::InvalidPublicKey, "Ungültiger Public Key"};
}
SolanaManagerError SolanaManagerError::rpc_unreachable() { return {Kind::RpcUnreachable, "RPC nicht erreichbar"}; }
// Prefixes the RPC text, whereas rpc_unreachable carries a fixed text with no payload.
SolanaManagerError SolanaManagerError::rpc(std::string_view text) { return {Kind::Rpc, with("RPC-Fehler: ", text)}; }
SolanaManagerError SolanaManagerError::confirmation_timeout() {
  return {Kind::ConfirmationTimeout, "Transaktion wurde nicht innerhalb der erwarteten Zeit bestätigt"};
}
SolanaManagerError SolanaManagerError::json(std::string_view reader_text) {
  return {Kind::Json, std::string(reader_text)};
}
SolanaManagerError SolanaManagerError::signature(std::string_view library_text) {
  return {Kind::Signature, std::string(library_text)};
}
SolanaManagerError SolanaManagerError::invalid_keypair() { return {Kind::InvalidKeypair, "Ungültiger Keypair"}; }

// Account, pool and Ultra errors follow the wallet pattern of prefixed database and internal
// texts.
AccountError AccountError::database(std::string_view text) { return {Kind::Database, with("Database error: ", text)}; }
AccountError AccountError::mint_not_found(std::string_view address) {
  return {Kind::MintNotFound, with("Mint not found: ", address)};
}
AccountError AccountError::internal(std::string_view text) { return {Kind::Internal, with("Internal error: ", text)}; }

PoolError PoolError::database(std::string_view text) { return {Kind::Database, with("Database error: ", text)}; }
PoolError PoolError::not_found(std::string_view text) { return {Kind::NotFound, with("Not found: ", text)}; }
PoolError PoolError::internal(std::string_view text) { return {Kind::Internal, with("Internal error: ", text)}; }

UltraError UltraError::http(std::string_view client_text) { return {Kind::Http, std::string(client_text)}; }
UltraError UltraError::json(std::string_view reader_text) { return {Kind::Json, std::string(reader_text)}; }
// api alone adds the "Ultra API error: " prefix before the service's message.
UltraError UltraError::api(std::string_view message) { return {Kind::Api, with("Ultra API error: ", message)}; }
UltraError UltraError::internal(std::string_view text) { return {Kind::Internal, with("Internal error: ", text)}; }

}  // namespace halvek
