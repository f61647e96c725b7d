/*
 * Checks the two scheme readers case by case and the JSON key order of the three records. The JSON
 * cases run through a table in which an empty expected scheme means the read must fail with
 * exactly the given message. The column cases check that trimming happens before the exact match
 * and that the error quotes the trimmed text.
 */
#include "domains/wallet/types.hpp"

#include <gtest/gtest.h>

namespace halvek::wallet {
namespace {

using json::Json;

TEST(WalletKeyScheme, ReadFromJson) {
  using S = WalletKeyScheme;
  struct Case {
    Json value;
    std::optional<S> scheme;
    const char* error;
  };
  // Accepted forms are a bare name or a one-key object with a null value. A different case, a
  // leading space, an unknown key, a non-null value, zero or two keys, a number and an array each
  // fail with their own message.
  const Case cases[] = {
      {"solana_ed25519", S::SolanaEd25519, ""},
      {"evm_secp256k1", S::EvmSecp256k1, ""},
      {Json{{"evm_secp256k1", nullptr}}, S::EvmSecp256k1, ""},
      {Json{{"solana_ed25519", nullptr}}, S::SolanaEd25519, ""},
      {"EVM_SECP256K1", {}, "unknown variant `EVM_SECP256K1`, expected `solana_ed25519` or `evm_secp256k1`"},
      {" evm_secp256k1", {}, "unknown variant ` evm_secp256k1`, expected `solana_ed25519` or `evm_secp256k1`"},
      {Json{{"evm", nullptr}}, {}, "unknown variant `evm`, expected `solana_ed25519` or `evm_secp256k1`"},
      {Json{{"evm_secp256k1", 1}}, {}, "invalid type: integer `1`, expected unit"},
      {Json::object(), {}, "invalid value: map, expected map with a single key"},
      {Json{{"evm_secp256k1", nullptr}, {"solana_ed25519", nullptr}},
       {},
       "invalid value: map, expected map with a single key"},
      {5, {}, "invalid type: integer `5`, expected string or map"},
      {Json::array(), {}, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_key_scheme(c.value);
    if (c.scheme) {
      // ASSERT stops the loop before *r is read on a failed result, and the streamed dump names
      // the case that failed.
      ASSERT_TRUE(r) << c.value.dump() << ": " << r.error();
      EXPECT_EQ(*r, *c.scheme);
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(WalletKeyScheme, ReadFromColumnIsTrimmedThenExact) {
  EXPECT_EQ(key_scheme_from_column(" evm_secp256k1\t\n").value(), WalletKeyScheme::EvmSecp256k1);
  EXPECT_EQ(key_scheme_from_column("solana_ed25519").value(), WalletKeyScheme::SolanaEd25519);
  // Each pair holds the input and the text the error must quote. Outer whitespace is removed,
  // inner spaces stay as in "x y", and empty input quotes as ''.
  for (auto [text, shown] :
       {std::pair{" EVM_SECP256K1 ", "EVM_SECP256K1"}, std::pair{"", ""}, std::pair{"x y", "x y"}}) {
    auto r = key_scheme_from_column(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Internal error: invalid key_scheme '" + std::string(shown) + "', expected solana_ed25519|evm_secp256k1");
  }
}

TEST(WalletRecords, JsonKeysInOrder) {
  const Wallet w{"i", "b", "p", WalletKeyScheme::EvmSecp256k1, "t", ""};
  EXPECT_EQ(json::dump(Json(w)),
            R"({"id":"i","box_id":"b","public_key":"p","key_scheme":"evm_secp256k1","title":"t","description":""})");
  const WalletWithBoxDto d{"i", "b", "bt", "t", "p", WalletKeyScheme::SolanaEd25519};
  EXPECT_EQ(json::dump(Json(d)),
            R"({"id":"i","box_id":"b","box_title":"bt","title":"t","public_key":"p","key_scheme":"solana_ed25519"})");
  // The vault record is the one whose output carries the secret in the clear, so its expected JSON
  // shows "s" itself.
  const WalletVault v{"i", "imported", "p", util::SecretString("s")};
  EXPECT_EQ(json::dump(Json(v)), R"({"wallet_id":"i","derivation_path":"imported","public_key":"p","secret_key":"s"})");
}

}  // namespace
}  // namespace halvek::wallet
