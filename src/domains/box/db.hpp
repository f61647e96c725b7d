#pragma once
// The statements of the box commands, run on the shared connection with positional parameters.
// A single statement runs in autocommit, a group that must stand together in one transaction;
// nothing here takes a lock of its own. Safe on any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domains/box/types.hpp"
#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/text.hpp"

namespace halvek::box {

// Fills the buffer with secure random bytes, or gives the reason it could not.
using RandomSource = std::expected<void, std::string> (*)(std::span<std::uint8_t> out);
// The operating system's source (getrandom).
std::expected<void, std::string> os_random(std::span<std::uint8_t> out);

class BoxDb {
 public:
  // Twelve English words from 16 fresh random bytes, joined by single spaces.
  static std::expected<util::SecretString, WalletBoxError> generate_seed_phrase(RandomSource random = os_random);

  // A new box with a fresh phrase: the box row, then (only if that worked) its vault row, in
  // one transaction. A failing random source fails before anything is written.
  static std::expected<Box, WalletBoxError> create(sqlite::Connection& conn, const std::string& title,
                                                   const std::string& description, RandomSource random = os_random,
                                                   util::IdSource new_id = util::new_uuid_v4);
  // The two inserts of a box, also used when a box is recovered from an existing phrase.
  static std::expected<void, WalletBoxError> insert_box(sqlite::Connection& conn, std::string_view id,
                                                        std::string_view title, std::string_view description);
  static std::expected<void, WalletBoxError> insert_box_vault(sqlite::Connection& conn, std::string_view vault_id,
                                                              std::string_view box_id,
                                                              const util::SecretString& seed_phrase);

  // In the engine's table order (the order of insertion).
  static std::expected<std::vector<Box>, WalletBoxError> list(sqlite::Connection& conn);
  // One per box, ordered by the lower-cased title.
  static std::expected<std::vector<BoxStats>, WalletBoxError> stats(sqlite::Connection& conn);
  // BoxNotFound when no row changed.
  static std::expected<void, WalletBoxError> save(sqlite::Connection& conn, std::string_view id, std::string_view title,
                                                  std::string_view description);
  // BoxNotFound when no row went; the schema's cascades take the box's phrase and wallets along.
  static std::expected<void, WalletBoxError> remove(sqlite::Connection& conn, std::string_view id);
  // BoxNotFound when the box has no vault row.
  static std::expected<WalletBoxVault, WalletBoxError> seed_phrase(sqlite::Connection& conn, std::string_view id);
  // The first box, by lower-cased title, whose stored phrase `matches`; each phrase is read and
  // wiped row by row, none outlives its test.
  static std::expected<std::optional<Box>, WalletBoxError> find_by_phrase(
      sqlite::Connection& conn, const std::function<bool(const util::SecretString&)>& matches);
};

}  // namespace halvek::box
