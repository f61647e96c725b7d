// The wallet commands through the real command table.
#include <gtest/gtest.h>

#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::wallet {
namespace {

using json::Json;
using testing::invoke;

// A fixed phrase for the box vault, so every key derived below is the same on each run.
constexpr const char* kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Fails the test unless the call was handled with exactly one successful answer. On failure it
// returns null Json, so the caller's checks fail instead of reading an error.
Json ok(const testing::InvokeResult& r) {
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.answers, 1);
  EXPECT_TRUE(r.answer.has_value()) << (r.answer ? "" : r.answer.error());
  return r.answer ? *r.answer : Json();
}

// Returns an empty string when the call succeeded against expectation, so the comparison fails
// with a readable value.
std::string err(const testing::InvokeResult& r) {
  EXPECT_TRUE(r.handled);
  EXPECT_FALSE(r.answer.has_value());
  return r.answer ? std::string() : r.answer.error();
}

Json wallet_args(const std::string& box_id, const std::string& title) {
  return Json{{"boxId", box_id}, {"title", title}, {"description", ""}};
}

// With the session logged out and every argument well-formed, each listed command must get as far
// as the session check and answer with its text.
TEST(WalletCommands, BeforeUnsealEveryCommandAnswersTheSessionText) {
  session::logout();
  const Json w = wallet_args("b", "t");
  Json import = w, watch = w;
  import["base58Secret"] = "x";
  watch["publicKey"] = "x";
  const std::pair<const char*, Json> calls[] = {
      {"wallet_list_all", Json::object()},
      {"wallet_list_for_box", Json{{"boxId", "b"}}},
      {"wallet_list_with_box", Json::object()},
      {"wallet_list_with_box_and_secret", Json::object()},
      {"wallet_save", Json{{"id", "i"}, {"title", "t"}, {"description", "d"}}},
      {"wallet_delete", Json{{"id", "i"}}},
      {"wallet_get_vault", Json{{"id", "i"}}},
      {"wallet_create", w},
      {"wallet_import_with_secret", import},
      {"wallet_create_watch_only", watch},
  };
  // Streaming the name shows which command failed.
  for (const auto& [name, args] : calls)
    EXPECT_EQ(err(invoke(name, args)), "This App hasn't been unsealed yet. ??????") << name;
}

// The session is still logged out here, so these refusals show that the argument is checked before
// the session.
TEST(WalletCommands, KeySchemeArgument) {
  session::logout();
  // The scheme names are case-sensitive, and a number is neither of the two accepted shapes.
  const std::pair<Json, const char*> refused[] = {
      {"EVM_SECP256K1", "unknown variant `EVM_SECP256K1`, expected `solana_ed25519` or `evm_secp256k1`"},
      {3, "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& [value, detail] : refused) {
    Json args = wallet_args("b", "t");
    args["keyScheme"] = value;
    EXPECT_EQ(err(invoke("wallet_create", args)),
              std::string("invalid args `keyScheme` for command `wallet_create`: ") + detail);
  }

  testing::TempDb db;
  db.use_in_session();
  ASSERT_TRUE(box::BoxDb::insert_box(*db.conn(), "b", "B", ""));
  ASSERT_TRUE(box::BoxDb::insert_box_vault(*db.conn(), "v", "b", util::SecretString(kPhraseA)));
  // Indices 0, 1, 2 and 3 in turn; absent and null both mean Solana.
  const std::pair<std::optional<Json>, std::string> accepted[] = {
      {std::nullopt, "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"},
      {Json(nullptr), "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb"},
      {Json("evm_secp256k1"), "0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a"},
      {Json{{"solana_ed25519", nullptr}}, crypto::derive_hd_wallet(kPhraseA, 3)->public_key},
  };
  // Titles w0, w1 and so on keep each wallet distinct. The failure note shows n after its
  // increment, so it reads 1 for the first case.
  int n = 0;
  for (const auto& [value, public_key] : accepted) {
    Json args = wallet_args("b", "w" + std::to_string(n++));
    // The argument is left out entirely for the first case, which tests the absent argument.
    if (value) args["keyScheme"] = *value;
    EXPECT_EQ(ok(invoke("wallet_create", args))["public_key"], public_key) << n;
  }
}

TEST(WalletCommands, AFullRound) {
  testing::TempDb db;
  db.use_in_session();
  ASSERT_TRUE(box::BoxDb::insert_box(*db.conn(), "b", "B", ""));
  ASSERT_TRUE(box::BoxDb::insert_box_vault(*db.conn(), "v", "b", util::SecretString(kPhraseA)));

  // A fresh database starts with no wallets.
  EXPECT_EQ(ok(invoke("wallet_list_all", Json::object())), Json::array());
  EXPECT_EQ(ok(invoke("wallet_list_with_box", Json::object())), Json::array());

  Json evm = ok(invoke("wallet_create", [] {
    Json a = wallet_args("b", "evm");
    a["keyScheme"] = "evm_secp256k1";
    return a;
  }()));
  const std::string evm_id = evm["id"];
  // The exact dump pins the answer's keys and their order.
  EXPECT_EQ(json::dump(evm), R"({"id":")" + evm_id +
                                 R"(","box_id":"b","public_key":"0x9858effd232b4033e47d90003d41ec34ecaeda94",)"
                                 R"("key_scheme":"evm_secp256k1","title":"evm","description":""})");
  // Pins the vault's derivation path and secret, both in the EVM wallet's own format.
  Json vault = ok(invoke("wallet_get_vault", Json{{"id", evm_id}}));
  EXPECT_EQ(json::dump(vault),
            R"({"wallet_id":")" + evm_id +
                R"(","derivation_path":"m/44'/60'/0'/0/0",)"
                R"("public_key":"0x9858effd232b4033e47d90003d41ec34ecaeda94",)"
                R"("secret_key":"0x1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727"})");

  Json import = wallet_args("b", "imp");
  import["base58Secret"] = "   ";
  // A secret of only spaces counts as empty and is refused.
  EXPECT_EQ(err(invoke("wallet_import_with_secret", import)), "Internal error: secret must not be empty");
  Json watch = wallet_args("b", "watch");
  watch["publicKey"] = "0x9858effd232b4033e47d90003d41ec34ecaeda94";
  // A hex public key is refused for a watch-only wallet, which wants a base58 key.
  EXPECT_EQ(err(invoke("wallet_create_watch_only", watch)),
            "Internal error: invalid public key: Invalid Base58 string");
  watch["publicKey"] = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";
  const std::string watch_id = ok(invoke("wallet_create_watch_only", watch))["id"];

  Json with_box = ok(invoke("wallet_list_with_box", Json::object()));
  // The two wallets are the EVM wallet and the watch-only wallet.
  ASSERT_EQ(with_box.size(), 2u);
  EXPECT_EQ(json::dump(with_box[0]), R"({"id":")" + evm_id +
                                         R"(","box_id":"b","box_title":"B","title":"evm",)"
                                         R"("public_key":"0x9858effd232b4033e47d90003d41ec34ecaeda94",)"
                                         R"("key_scheme":"evm_secp256k1"})");
  // Only the EVM wallet has a secret, so the watch-only wallet is left out of this list.
  EXPECT_EQ(ok(invoke("wallet_list_with_box_and_secret", Json::object())).size(), 1u);
  EXPECT_EQ(ok(invoke("wallet_list_for_box", Json{{"boxId", "b"}})).size(), 2u);
  // A watch-only wallet has no vault entry, so asking for one answers as if the wallet were
  // missing.
  EXPECT_EQ(err(invoke("wallet_get_vault", Json{{"id", watch_id}})), "Wallet not found: " + watch_id);

  // Save and delete answer null Json on success.
  EXPECT_EQ(ok(invoke("wallet_save", Json{{"id", watch_id}, {"title", "seen"}, {"description", "x"}})), Json());
  EXPECT_EQ(ok(invoke("wallet_delete", Json{{"id", watch_id}})), Json());
  // When the same wallet is deleted twice, the second call finds nothing.
  EXPECT_EQ(err(invoke("wallet_delete", Json{{"id", watch_id}})), "Wallet not found: " + watch_id);
  // Only the EVM wallet remains.
  EXPECT_EQ(ok(invoke("wallet_list_all", Json::object())).size(), 1u);
}

}  // namespace
}  // namespace halvek::wallet
