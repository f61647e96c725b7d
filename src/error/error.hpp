/*
 * Defines one error type per area on top of a shared template that holds a kind and a display
 * text. Each type makes its own values through static factories, whose texts are in error.cpp. It
 * takes in lower-level errors through implicit constructors that set a wrapping kind. An error
 * therefore climbs a chain, for example a WalletError into a SolanaManagerError, then into an
 * AccountError and a PoolError. The text is fixed at the first step, and only the kind changes at
 * each later step.
 */
#pragma once
// The program's error enumerations. Each value carries its variant and its display text,
// the one text a command hands to the interface. A wrapping variant shows the wrapped
// error's text unchanged, so a failure reads the same whichever command reports it.
#include <string>
#include <string_view>
#include <utility>

#include "platform/util/library_error.hpp"

namespace halvek {

template <class Kind>
class ErrorValue {
 public:
  // Branch on kind(): after wrapping, text() no longer shows which layer first reported the
  // failure.
  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  // The defaulted comparison checks kind and then text, so two errors of the same kind with
  // different payloads are unequal.
  bool operator==(const ErrorValue&) const = default;

 protected:
  // Protected, so only derived types build values, and each type decides which kinds can be made
  // and with what text.
  ErrorValue(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

 private:
  Kind kind_;
  std::string text_;
};

enum class SessionErrorKind {
  NotUnsealed,
  MutexPoisoned,
  MissingDatabasePath,
  MissingNetworkUrl,
  MissingNetworkName,
  InvalidNetwork,
  MissingLang
};
class SessionError : public ErrorValue<SessionErrorKind> {
 public:
  using Kind = SessionErrorKind;
  // The only type built straight from a kind, since each kind's text is fixed in error.cpp.
  // explicit stops a bare enumerator from converting silently.
  explicit SessionError(Kind kind);
};

enum class LoginErrorKind { WrongEncryptionKey, NotSealedYet, AlreadySealed, UnsealFailure };
// Outside code cannot reach the protected base constructor, so the four factories below are how
// callers obtain one.
class LoginError : public ErrorValue<LoginErrorKind> {
 public:
  using Kind = LoginErrorKind;
  static LoginError wrong_encryption_key();
  static LoginError not_sealed_yet();
  static LoginError already_sealed();
  static LoginError unseal_failure(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

enum class CipherErrorKind { AuthFailed, ShortInput, Other };
class CipherError : public ErrorValue<CipherErrorKind> {
 public:
  using Kind = CipherErrorKind;
  static CipherError auth_failed();
  static CipherError short_input();
  static CipherError other(std::string text);

 private:
  using ErrorValue::ErrorValue;
};

enum class ConfigDirErrorKind { NotDetermined, CreateFailed };
class ConfigDirError : public ErrorValue<ConfigDirErrorKind> {
 public:
  using Kind = ConfigDirErrorKind;
  static ConfigDirError not_determined();
  static ConfigDirError create_failed(std::string_view os_error);

 private:
  using ErrorValue::ErrorValue;
};

// No factory makes Session, Cipher or Libsql; those kinds come only from the converting
// constructors.
enum class WalletErrorKind { Session, DuplicateTitle, Cipher, Libsql, WalletNotFound, Database, TooLong, Internal };
class WalletError : public ErrorValue<WalletErrorKind> {
 public:
  using Kind = WalletErrorKind;
  // Left implicit, so a SessionError converts wherever a WalletError is expected, for instance in
  // a returned std::unexpected.
  WalletError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}  // NOLINT: wraps unchanged
  WalletError(const CipherError& e) : ErrorValue(Kind::Cipher, e.text()) {}    // NOLINT
  // LibraryError exposes its text as a data member, hence e.text without a call.
  WalletError(const LibraryError& e) : ErrorValue(Kind::Libsql, e.text) {}     // NOLINT
  static WalletError duplicate_title();
  static WalletError wallet_not_found(std::string_view id);
  static WalletError database(std::string_view text);
  // A text past its length limit: the refusal alone, as `util::too_long` words it.
  static WalletError too_long(std::string_view refusal);
  static WalletError internal(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

enum class WalletBoxErrorKind {
  Session,
  DuplicateTitle,
  DuplicateSeedPhrase,
  Cipher,
  ConfigDir,
  Libsql,
  Join,
  BoxNotFound,
  Internal
};
class WalletBoxError : public ErrorValue<WalletBoxErrorKind> {
 public:
  using Kind = WalletBoxErrorKind;
  WalletBoxError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}      // NOLINT
  WalletBoxError(const CipherError& e) : ErrorValue(Kind::Cipher, e.text()) {}        // NOLINT
  // Box, account and pool errors accept a ConfigDirError, while WalletError does not.
  WalletBoxError(const ConfigDirError& e) : ErrorValue(Kind::ConfigDir, e.text()) {}  // NOLINT
  WalletBoxError(const LibraryError& e) : ErrorValue(Kind::Libsql, e.text) {}         // NOLINT
  static WalletBoxError duplicate_title();
  static WalletBoxError duplicate_seed_phrase();
  static WalletBoxError join(std::string_view runtime_text);
  static WalletBoxError box_not_found(std::string_view id);
  static WalletBoxError internal(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

enum class SolanaManagerErrorKind {
  Session,
  AmountTooSmall,
  RateLookupFailed,
  Http,
  ConfigUnavailable,
  InvalidPublicKey,
  RpcUnreachable,
  Rpc,
  ConfirmationTimeout,
  Json,
  Signature,
  InvalidKeypair,
  Wallet
};
class SolanaManagerError : public ErrorValue<SolanaManagerErrorKind> {
 public:
  using Kind = SolanaManagerErrorKind;
  SolanaManagerError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}  // NOLINT
  // A WalletError keeps its prefixed text here, such as "Wallet not found: w1", and only its kind
  // becomes Wallet.
  SolanaManagerError(const WalletError& e) : ErrorValue(Kind::Wallet, e.text()) {}    // NOLINT
  static SolanaManagerError amount_too_small();
  static SolanaManagerError rate_lookup_failed();
  static SolanaManagerError http(std::string_view client_text);
  static SolanaManagerError config_unavailable();
  static SolanaManagerError invalid_public_key();
  static SolanaManagerError rpc_unreachable();
  static SolanaManagerError rpc(std::string_view text);
  static SolanaManagerError confirmation_timeout();
  static SolanaManagerError json(std::string_view reader_text);
  static SolanaManagerError signature(std::string_view library_text);
  static SolanaManagerError invalid_keypair();

 private:
  using ErrorValue::ErrorValue;
};

enum class SolanaSessionErrorKind { SolanaManager, Session };
// Has no factories and no inherited constructor, so a SolanaSessionError exists only by wrapping a
// manager or session error.
class SolanaSessionError : public ErrorValue<SolanaSessionErrorKind> {
 public:
  using Kind = SolanaSessionErrorKind;
  SolanaSessionError(const SolanaManagerError& e) : ErrorValue(Kind::SolanaManager, e.text()) {}  // NOLINT
  SolanaSessionError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}              // NOLINT
};

enum class AccountErrorKind {
  Wallet,
  Session,
  SolanaManager,
  SolanaSession,
  Cipher,
  ConfigDir,
  Database,
  Libsql,
  MintNotFound,
  Internal
};
class AccountError : public ErrorValue<AccountErrorKind> {
 public:
  using Kind = AccountErrorKind;
  AccountError(const WalletError& e) : ErrorValue(Kind::Wallet, e.text()) {}                // NOLINT
  AccountError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}              // NOLINT
  AccountError(const SolanaManagerError& e) : ErrorValue(Kind::SolanaManager, e.text()) {}  // NOLINT
  // A session error can reach AccountError directly as Session or through SolanaSessionError as
  // SolanaSession; the text is the same and only kind() differs.
  AccountError(const SolanaSessionError& e) : ErrorValue(Kind::SolanaSession, e.text()) {}  // NOLINT
  AccountError(const CipherError& e) : ErrorValue(Kind::Cipher, e.text()) {}                // NOLINT
  AccountError(const ConfigDirError& e) : ErrorValue(Kind::ConfigDir, e.text()) {}          // NOLINT
  AccountError(const LibraryError& e) : ErrorValue(Kind::Libsql, e.text) {}                 // NOLINT
  static AccountError database(std::string_view text);
  static AccountError mint_not_found(std::string_view address);
  static AccountError internal(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

enum class PoolErrorKind {
  Wallet,
  Session,
  SolanaManager,
  Account,
  Cipher,
  ConfigDir,
  Libsql,
  Database,
  NotFound,
  Internal
};
class PoolError : public ErrorValue<PoolErrorKind> {
 public:
  using Kind = PoolErrorKind;
  PoolError(const WalletError& e) : ErrorValue(Kind::Wallet, e.text()) {}                // NOLINT
  PoolError(const SessionError& e) : ErrorValue(Kind::Session, e.text()) {}              // NOLINT
  PoolError(const SolanaManagerError& e) : ErrorValue(Kind::SolanaManager, e.text()) {}  // NOLINT
  // An AccountError that itself wrapped a WalletError arrives here as Account, not Wallet, because
  // only the outermost kind is kept.
  PoolError(const AccountError& e) : ErrorValue(Kind::Account, e.text()) {}              // NOLINT
  PoolError(const CipherError& e) : ErrorValue(Kind::Cipher, e.text()) {}                // NOLINT
  PoolError(const ConfigDirError& e) : ErrorValue(Kind::ConfigDir, e.text()) {}          // NOLINT
  PoolError(const LibraryError& e) : ErrorValue(Kind::Libsql, e.text) {}                 // NOLINT
  static PoolError database(std::string_view text);
  static PoolError not_found(std::string_view text);
  static PoolError internal(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

enum class UltraErrorKind { Wallet, Http, Json, Api, Internal };
class UltraError : public ErrorValue<UltraErrorKind> {
 public:
  using Kind = UltraErrorKind;
  // Only WalletError converts into UltraError. A SessionError must become a WalletError first,
  // since C++ does not chain two implicit user-defined conversions.
  UltraError(const WalletError& e) : ErrorValue(Kind::Wallet, e.text()) {}  // NOLINT
  static UltraError http(std::string_view client_text);
  static UltraError json(std::string_view reader_text);
  static UltraError api(std::string_view message);
  static UltraError internal(std::string_view text);

 private:
  using ErrorValue::ErrorValue;
};

}  // namespace halvek
