/*
 * Checks the user-facing text that each error type's text() gives, both for errors built directly
 * and for errors wrapped inside other error types. The first test runs one table of computed and
 * expected strings. The second shows that a chain of wraps returns the innermost text unchanged
 * while the outer kind() still names the wrap. The third checks that one German text is stored as
 * UTF-8 bytes.
 */
#include "error/error.hpp"

#include <gtest/gtest.h>

namespace halvek {
namespace {

// Pairs the text of one constructed error with the string it must equal, so a single loop can
// check every case.
struct TextCase {
  std::string got;
  std::string want;
};

TEST(ErrorText, EveryVariantShowsItsText) {
  // LibraryError exposes its text as a data member, so its wrapped case below is compared with
  // lib.text itself rather than a copy of the literal.
  const LibraryError lib{"SQLite failure: `no such table: x`"};
  // Built once and reused: the wrapped cases for WalletError and AccountError must show exactly
  // this text.
  const SessionError unsealed(SessionError::Kind::NotUnsealed);
  // Named factories add a fixed prefix, for example database("d") gives "Database error: d".
  // Wrapping another error adds none: WalletError(CipherError::other("boom")) gives just "boom".
  // http("timeout") and join(...) also pass their text through bare.
  const TextCase cases[] = {
      {unsealed.text(), "This App hasn't been unsealed yet. ??????"},
      {SessionError(SessionError::Kind::MutexPoisoned).text(), "Mutex Poisoned"},
      {SessionError(SessionError::Kind::MissingDatabasePath).text(), "Missing Database Path"},
      {SessionError(SessionError::Kind::MissingNetworkUrl).text(), "Missing Solana Network Url"},
      {SessionError(SessionError::Kind::MissingNetworkName).text(), "Missing Solana Network Name"},
      {SessionError(SessionError::Kind::InvalidNetwork).text(), "Invalid Solana Network"},
      {SessionError(SessionError::Kind::MissingLang).text(), "Missing Lang"},
      {LoginError::wrong_encryption_key().text(), "Wrong encryption key"},
      {LoginError::not_sealed_yet().text(), "App not sealed yet"},
      {LoginError::already_sealed().text(), "Already sealed"},
      {LoginError::unseal_failure("db_path not found in store").text(), "Unseal failure: db_path not found in store"},
      {WalletError(unsealed).text(), "This App hasn't been unsealed yet. ??????"},
      {WalletError::duplicate_title().text(), "Duplicate Title"},
      {WalletError(CipherError::other("boom")).text(), "boom"},
      {WalletError(lib).text(), lib.text},
      {WalletError::wallet_not_found("w1").text(), "Wallet not found: w1"},
      {WalletError::database("d").text(), "Database error: d"},
      {WalletError::internal("i").text(), "Internal error: i"},
      {WalletBoxError::duplicate_title().text(), "Duplicate Title"},
      {WalletBoxError::duplicate_seed_phrase().text(), "Duplicate Seed Phrase"},
      {WalletBoxError(ConfigDirError::not_determined()).text(), "Could not determine config directory"},
      {WalletBoxError(ConfigDirError::create_failed("Permission denied")).text(),
       "Could not create config directory: Permission denied"},
      {WalletBoxError::join("task failed: x").text(), "task failed: x"},
      {WalletBoxError::box_not_found("b1").text(), "Wallet Box not found: b1"},
      {WalletBoxError::internal("i").text(), "Internal error: i"},
      {SolanaManagerError::amount_too_small().text(),
       "Betrag ist zu gering, um Netzwerk- und Providergebühr zu decken"},
      {SolanaManagerError::rate_lookup_failed().text(), "Fehler bei Kursabfrage von Jupiter"},
      {SolanaManagerError::http("timeout").text(), "timeout"},
      {SolanaManagerError::config_unavailable().text(), "Failed to get Solana config"},
      {SolanaManagerError::invalid_public_key().text(), "Ungültiger Public Key"},
      {SolanaManagerError::rpc_unreachable().text(), "RPC nicht erreichbar"},
      {SolanaManagerError::rpc("x").text(), "RPC-Fehler: x"},
      {SolanaManagerError::confirmation_timeout().text(),
       "Transaktion wurde nicht innerhalb der erwarteten Zeit bestätigt"},
      {SolanaManagerError::invalid_keypair().text(), "Ungültiger Keypair"},
      {SolanaManagerError(WalletError::wallet_not_found("w")).text(), "Wallet not found: w"},
      {SolanaSessionError(SolanaManagerError::rpc_unreachable()).text(), "RPC nicht erreichbar"},
      {AccountError::database("d").text(), "Database error: d"},
      {AccountError::mint_not_found("M").text(), "Mint not found: M"},
      {AccountError::internal("i").text(), "Internal error: i"},
      {AccountError(unsealed).text(), "This App hasn't been unsealed yet. ??????"},
      {PoolError::not_found("pool").text(), "Not found: pool"},
      {PoolError::database("d").text(), "Database error: d"},
      {PoolError::internal("i").text(), "Internal error: i"},
      {UltraError::api("bad").text(), "Ultra API error: bad"},
      {UltraError::internal("i").text(), "Internal error: i"},
      {CipherError::auth_failed().text(), "auth failed"},
      {CipherError::short_input().text(), "short input"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every mismatching case is reported instead of stopping at
  // the first.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ErrorText, WrappingChainsAddNoPrefix) {
  const SessionError unsealed(SessionError::Kind::NotUnsealed);
  // PoolError over WalletError over the session error still reads as the session error's own text.
  EXPECT_EQ(PoolError(WalletError(unsealed)).text(), unsealed.text());
  EXPECT_EQ(PoolError(AccountError::mint_not_found("m")).text(), "Mint not found: m");
  EXPECT_EQ(UltraError(WalletError(unsealed)).text(), unsealed.text());
  // Four levels deep, the text is still only the innermost error's.
  EXPECT_EQ(AccountError(SolanaSessionError(SolanaManagerError(unsealed))).text(), unsealed.text());
  // kind() reports the outermost wrap's own variant, even though text() comes from the innermost
  // error.
  EXPECT_EQ(PoolError(WalletError(unsealed)).kind(), PoolError::Kind::Wallet);
}

TEST(ErrorText, GermanTextsAreUtf8) {
  const std::string t = SolanaManagerError::invalid_public_key().text();
  // std::string::size counts bytes, not characters, so a two-byte UTF-8 letter makes 21 characters
  // come to 22.
  EXPECT_EQ(t.size(), 22u);  // 21 characters, ü takes two bytes
}

}  // namespace
}  // namespace halvek
