/*
 * Tests the Raydium CPMM provider and the wrapped-SOL helpers. Most expected values come from
 * oracle vectors in a JSON file, which `vectors()` loads once and every test shares;
 * `oracle_instruction` turns an oracle instruction into a `solana::Instruction` so the two can be
 * compared directly. Id resolution runs against a `FakeRpc` whose `getAccountInfo` answers come
 * from `serve_accounts`, and the tests count those calls to see where resolution stops. The last
 * test changes the global session RPC URL and logs out both before and after, so other tests see
 * no URL.
 */
#include "domains/pool/providers/raydium_cpmm.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "domains/mint/instructions.hpp"
#include "domains/pool/providers/wsol.hpp"
#include "platform/solana/pda.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/sol_fixtures.hpp"

namespace halvek::pool::raydium_cpmm {
namespace {

using testing::FakeRpc;
using testing::RpcReply;

// Made by tests/pool-oracle/make-cpmm-vectors.mjs from the Raydium SDK, spl-token and web3.js.
const Json& vectors() {
  // The lambda runs only once, on the first call, because it initializes a function-local static.
  // A parse failure records a non-fatal test failure and falls back to an empty object, so the
  // tests then fail on their own size or value checks.
  static const Json v = [] {
    // `HALVEK_SOURCE_DIR` roots the path. A file that cannot be opened yields empty text, which
    // fails to parse.
    std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/pool-oracle/vectors/cpmm.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    EXPECT_TRUE(parsed.has_value()) << "vectors/cpmm.json";
    return parsed.value_or(Json::object());
  }();
  return v;
}

// `.value()` assumes the vector holds a valid base58 key; there is no fallback.
Pubkey key(const Json& text) { return Pubkey::parse(text.get<std::string>()).value(); }

// Lowercase, two digits per byte, high nibble first: bytes {0xaf, 0x05} give "af05". This matches
// the form of the oracle's `data` strings, so the two can be compared as text.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TokenProgramKind kind_of(const Json& text) {
  // Any text other than "token2022", including a misspelling, maps to Classic.
  return text == "token2022" ? TokenProgramKind::Token2022 : TokenProgramKind::Classic;
}

// The instruction as the oracle wrote it, with our flags in place of the oracle's.
solana::Instruction oracle_instruction(const Json& ix) {
  // Keys and signer/writable flags are taken as the vector lists them, in the vector's order.
  solana::Instruction out;
  out.program_id = key(ix["program"]);
  for (const auto& a : ix["accounts"]) out.accounts.push_back({key(a["pubkey"]), a["signer"], a["writable"]});
  // Walks the hex text in pairs. The `i + 1 < size` test stops before a lone trailing digit, and
  // `std::stoi` in base 16 turns each pair into one byte: "0f" becomes 15.
  for (std::size_t i = 0; i + 1 < ix["data"].get<std::string>().size(); i += 2)
    out.data.push_back(static_cast<std::uint8_t>(std::stoi(ix["data"].get<std::string>().substr(i, 2), nullptr, 16)));
  return out;
}

// For each vector, checks the derived addresses, the data bytes, all 20 account keys, the local
// flag table, the named slots and exactly which slots differ from the oracle. It then checks that
// swapping the two sides changes nothing.
TEST(RaydiumCpmm, InitializeMatchesTheOracle) {
  ASSERT_GE(vectors()["initialize"].size(), 6u);
  for (const auto& v : vectors()["initialize"]) {
    const Json& in = v["input"];
    const RaydiumIds ids{key(in["program_id"]), key(in["amm_config"]), key(in["fee_receiver"])};
    // Amounts are stored as decimal text and read with `std::stoull` into the 64-bit `raw` field.
    const PoolSide a{key(in["a"]["mint"]), kind_of(in["a"]["program"]), std::stoull(in["a"]["raw"].get<std::string>())};
    const PoolSide b{key(in["b"]["mint"]), kind_of(in["b"]["program"]), std::stoull(in["b"]["raw"].get<std::string>())};
    auto built = build_initialize(ids, key(in["creator"]), key(in["owner"]), a, b);
    ASSERT_TRUE(built.has_value()) << built.error().text();
    const auto& at = built->addresses;
    // The dumped input is attached to each failure, so a failure names the vector that produced
    // it.
    const std::string label = json::dump(in);
    EXPECT_EQ(at.authority, key(v["authority"])) << label;
    EXPECT_EQ(at.pool_state, key(v["pool_state"])) << label;
    EXPECT_EQ(at.lp_mint, key(v["lp_mint"])) << label;
    EXPECT_EQ(at.token0_vault, key(v["token0_vault"])) << label;
    EXPECT_EQ(at.token1_vault, key(v["token1_vault"])) << label;
    EXPECT_EQ(at.observation_state, key(v["observation_state"])) << label;

    const solana::Instruction& ix = built->instruction;
    const solana::Instruction oracle = oracle_instruction(v["instruction"]);
    EXPECT_EQ(ix.program_id, oracle.program_id) << label;
    EXPECT_EQ(hex(ix.data), v["instruction"]["data"]) << label;
    // These are fatal assertions, so the loop below can index slots 0 to 19 in both lists.
    ASSERT_EQ(ix.accounts.size(), 20u);
    ASSERT_EQ(oracle.accounts.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(ix.accounts[i].pubkey, oracle.accounts[i].pubkey) << label << " slot " << i;
      // Our table: the creator signs, slots 0 to 13 are writable, 14 to 19 read-only.
      EXPECT_EQ(ix.accounts[i].is_signer, i == 0) << i;
      EXPECT_EQ(ix.accounts[i].is_writable, i <= 13) << i;
    }
    // Slots 4 and 5 hold the mints after ordering (`token0`, `token1`), not sides a and b as
    // given.
    EXPECT_EQ(ix.accounts[4].pubkey, key(v["token0"]));
    EXPECT_EQ(ix.accounts[5].pubkey, key(v["token1"]));
    EXPECT_EQ(ix.accounts[7].pubkey, key(v["owner_token0_ata"]));
    EXPECT_EQ(ix.accounts[8].pubkey, key(v["owner_token1_ata"]));
    EXPECT_EQ(ix.accounts[9].pubkey, key(v["owner_lp_ata"]));

    // The SDK marks the creator, the configuration, the authority and both mints read-only; that
    // is all that differs.
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < 20; ++i)
      if (ix.accounts[i] != oracle.accounts[i]) differ.push_back(i);
    EXPECT_EQ(differ, (std::vector<std::size_t>{0, 1, 2, 4, 5})) << label;

    // Either order of two different mints gives the same instruction (equal mints keep side a
    // first, so there the amounts follow the order given).
    if (a.mint != b.mint) {
      // The amounts travel with their mints, so the data bytes must also come out identical.
      auto swapped = build_initialize(ids, key(in["creator"]), key(in["owner"]), b, a);
      ASSERT_TRUE(swapped.has_value());
      EXPECT_EQ(swapped->instruction, ix) << label;
    }
  }
}

TEST(RaydiumCpmm, KnownValues) {
  // Checked both against the constant array and against the oracle's hex.
  EXPECT_EQ(anchor_discriminator(), (std::array<std::uint8_t, 8>{0xaf, 0xaf, 0x6d, 0x1f, 0x0d, 0x98, 0x9b, 0xed}));
  EXPECT_EQ(vectors()["discriminator"], "afaf6d1f0d989bed");

  const auto mainnet = Pubkey::parse("CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C").value();
  const std::string_view seed = "vault_and_lp_mint_auth_seed";
  const std::span<const std::uint8_t> seeds[] = {{reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()}};
  // Derives the authority PDA from its single seed and checks the address and bump. `find_pda`
  // must agree with `find_program_address` on the address.
  const auto found = solana::find_program_address(seeds, mainnet).value();
  EXPECT_EQ(found.address.to_base58(), "GpMZbSM2GgvTKHJirzeGfMFoaZ8UR2X7F4v8vHTvxFbL");
  EXPECT_EQ(found.bump, 253);
  EXPECT_EQ(find_pda(mainnet, seeds).value(), found.address);

  // Amounts 5 and 7 in the data.
  const RaydiumIds ids{mainnet, Pubkey(), Pubkey()};
  // `low` is 32 bytes of 1 and `high` is 32 bytes of 2. `high` is passed first carrying 7 and
  // `low` second carrying 5. Ordering by bytes puts `low` first, so the data holds the
  // discriminator, then 5 as a little-endian u64, then 7, then eight zero bytes.
  const auto low = Pubkey::from_bytes(std::vector<std::uint8_t>(32, 1)).value();
  const auto high = Pubkey::from_bytes(std::vector<std::uint8_t>(32, 2)).value();
  auto built =
      build_initialize(ids, low, low, {high, TokenProgramKind::Classic, 7}, {low, TokenProgramKind::Classic, 5});
  EXPECT_EQ(hex(built.value().instruction.data),
            "afaf6d1f0d989bed"
            "0500000000000000"
            "0700000000000000"
            "0000000000000000");

  EXPECT_EQ(rent_sysvar_id().to_base58(), "SysvarRent111111111111111111111111111111111");
  EXPECT_EQ(associated_token_program_id().to_base58(), "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  EXPECT_EQ(vectors()["sdk_program_ids"]["devnet"], "DRaycpLY18LhpbydsBWbVJtxpNv9oXPgjRSfpF2bWpYb");
  EXPECT_EQ(vectors()["sdk_fee_receivers"]["mainnet-beta"], "DNXgeM9EiiaAbaWvwjHj9fQQLAX5ZsfHyvmYUNRAdNC8");
}

TEST(RaydiumCpmm, TokenOrderByRawBytes) {
  // 58^43 - 1 and 58^43: the smaller number has the 43-character text "zz…z", which sorts after
  // the larger one's 44-character "211…1".
  const auto small = Pubkey::parse(std::string(43, 'z')).value();
  const auto big = Pubkey::parse("2" + std::string(43, '1')).value();
  ASSERT_LT(small.bytes(), big.bytes());
  ASSERT_GT(small.to_base58(), big.to_base58());
  const PoolSide a{big, TokenProgramKind::Token2022, 1};
  const PoolSide b{small, TokenProgramKind::Classic, 2};
  // Each side's amount and program stay with its mint: `t0` is the byte-smaller mint with its raw
  // 2, and `t1` keeps side a's Token2022.
  const auto [t0, t1] = order_tokens(a, b);
  EXPECT_EQ(t0.mint, small);
  EXPECT_EQ(t0.raw, 2u);
  EXPECT_EQ(t1.program, TokenProgramKind::Token2022);
  // Equal mints: side a first, nothing refused.
  const auto [e0, e1] = order_tokens({small, TokenProgramKind::Classic, 1}, {small, TokenProgramKind::Classic, 2});
  EXPECT_EQ(e0.raw, 1u);
  EXPECT_EQ(e1.raw, 2u);
}

TEST(RaydiumCpmm, AddressTexts) {
  // This `parse_pubkey` quotes the text untrimmed, and a leading space makes it invalid base58.
  // `wsol::parse_pubkey` trims and quotes the trimmed text.
  EXPECT_EQ(parse_pubkey("SOL", "ensure_ata.mint").error().text(),
            "Internal error: ensure_ata.mint: invalid pubkey `SOL`: Invalid Base58 string");
  EXPECT_EQ(parse_pubkey("", "pair.a.mint").error().text(),
            "Internal error: pair.a.mint: invalid pubkey ``: String is the wrong size");
  // As given: the callers trim.
  EXPECT_EQ(parse_pubkey(" 11111111111111111111111111111111", "x").error().text(),
            "Internal error: x: invalid pubkey ` 11111111111111111111111111111111`: Invalid Base58 string");
  // The wrapped-SOL parser trims and quotes the trimmed text.
  EXPECT_EQ(wsol::parse_pubkey(" 1 ", "wsol.owner").error().text(),
            "Internal error: wsol.owner: invalid pubkey `1`: String is the wrong size");
  // Trimming removes both the leading space and the trailing newline before parsing.
  EXPECT_EQ(wsol::parse_pubkey(" 11111111111111111111111111111111\n", "wsol.owner").value(), Pubkey());
}

TEST(Wsol, InstructionsMatchTheOracle) {
  const Json& v = vectors()["wsol"];
  const std::string owner = v["owner"];
  const std::string ata = v["wsol_ata"];
  const std::string token = mint::kSplTokenProgramId;
  // Wrapping gives the System transfer followed by SyncNative, both matching the oracle's account
  // lists and data.
  auto wrap = wsol::ix_wrap_sol(owner, ata, token, 5);
  ASSERT_TRUE(wrap.has_value());
  ASSERT_EQ(wrap->size(), 2u);
  EXPECT_EQ((*wrap)[0], oracle_instruction(v["transfer"]));
  EXPECT_EQ((*wrap)[1], oracle_instruction(v["sync_native"]));
  // Zero lamports returns an empty list before any text is parsed.
  EXPECT_TRUE(wsol::ix_wrap_sol(owner, ata, token, 0).value().empty());
  // Each failure names the label of the argument that failed.
  EXPECT_EQ(wsol::ix_wrap_sol(owner, "x", token, 1).error().text(),
            "Internal error: wsol.ata: invalid pubkey `x`: String is the wrong size");
  EXPECT_EQ(wsol::ix_wrap_sol(owner, ata, "bad0", 1).error().text(),
            "Internal error: wsol.token_program_id: invalid pubkey `bad0`: Invalid Base58 string");

  // The account given, or (blank) derived from the owner.
  EXPECT_EQ(wsol::ix_close_wsol_ata(owner, ata, token).value(), oracle_instruction(v["close_account"]));
  // Text of only whitespace makes the function derive the owner's wrapped-SOL ATA, which gives the
  // same instruction as passing that ATA explicitly.
  EXPECT_EQ(wsol::ix_close_wsol_ata(owner, " \t", token).value(), oracle_instruction(v["close_account"]));
  EXPECT_EQ(wsol::ix_close_wsol_ata("O", ata, token).error().text(),
            "Internal error: wsol.owner: invalid pubkey `O`: Invalid Base58 string");

  // The owner is both payer and owner here, and the ATA is derived under the classic token program
  // for each mint in the vector.
  for (const auto& [mint_text, ix] : v["create_ata_idempotent"].items()) {
    const auto o = Pubkey::parse(owner).value();
    const auto m = Pubkey::parse(mint_text).value();
    const auto account = mint::derive_ata(o, m, mint::spl_token_program_id()).value().address;
    EXPECT_EQ(mint::ix_create_ata_idem(o, account, o, m, mint::spl_token_program_id()), oracle_instruction(ix));
  }
}

TEST(RaydiumCpmm, ClusterOfUrl) {
  // The table fixes precedence. "devnet" or "testnet" in the host wins over a later "mainnet",
  // "mainnet" alone maps to mainnet-beta, matching is case-sensitive ("Devnet" is custom), and
  // empty or local URLs are custom.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.devnet.solana.com", "devnet"},
      {"https://api.testnet.solana.com", "testnet"},
      {"https://api.mainnet-beta.solana.com", "mainnet-beta"},
      {"https://rpc.example/mainnet", "mainnet-beta"},
      {"https://devnet.example/mainnet", "devnet"},
      {"https://testnet.example/mainnet", "testnet"},
      {"https://rpc.example/Devnet", "custom"},
      {"http://127.0.0.1:8899", "custom"},
      {"", "custom"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(cluster_of_url(url), want) << url;
}

// getAccountInfo answers from a table: an executable flag per address, null for the others.
void serve_accounts(FakeRpc& rpc, std::map<std::string, bool> accounts) {
  // The table is moved into the handler. `params[0]` is the queried base58 address; an address in
  // the table gets a minimal account carrying its executable flag, and any other address gets a
  // null value.
  rpc.on("getAccountInfo", [accounts = std::move(accounts)](const Json& params) -> RpcReply {
    const auto it = accounts.find(params[0].get<std::string>());
    if (it == accounts.end()) return FakeRpc::with_context(nullptr);
    return FakeRpc::with_context({{"lamports", 1},
                                  {"owner", "11111111111111111111111111111111"},
                                  {"data", {"", "base64"}},
                                  {"executable", it->second},
                                  {"rentEpoch", 0}});
  });
}

// The candidate program, configuration and fee-receiver ids that resolution is expected to check
// on devnet and mainnet-beta.
constexpr const char* kDevProgram = "DRaycpLY18LhpbydsBWbVJtxpNv9oXPgjRSfpF2bWpYb";
constexpr const char* kDevConfig = "9zSzfkYy6awexsHvmggeH36pfVUdDGyCcwmjT3AQPBj6";
constexpr const char* kDevFee = "3oE58BKVt8KuYkGxx8zBojugnymWmBiyafWgMrnb6eYy";
constexpr const char* kMainProgram = "CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C";
constexpr const char* kMainConfig = "D4FPEruKEHrG5TenZ2mpDGEfu1iUvTiqBxvpU8HLBvC2";
constexpr const char* kMainFee = "DNXgeM9EiiaAbaWvwjHj9fQQLAX5ZsfHyvmYUNRAdNC8";

// Each case uses a fresh fake, and the path appended to its URL picks the cluster. The read counts
// show the order of checks: the program id first (it must exist and be executable), then the
// configuration, then the fee receiver. Resolution stops at the first failure, so failures cost 1,
// 2 or 3 reads. Testnet and custom URLs are refused before any read.
TEST(RaydiumCpmm, IdResolutionTable) {
  const std::map<std::string, bool> all = {{kDevProgram, true},  {kDevConfig, false},  {kDevFee, false},
                                           {kMainProgram, true}, {kMainConfig, false}, {kMainFee, false}};
  struct Case {
    const char* path;  // appended to the fake's URL
    std::map<std::string, bool> accounts;
    std::string want;  // the program id, or the failure text
    std::size_t reads;
  };
  // `without` copies the full table with one account removed; `changed` copies it with one
  // executable flag overwritten.
  auto without = [&](const char* k) {
    auto m = all;
    m.erase(k);
    return m;
  };
  auto changed = [&](const char* k, bool executable) {
    auto m = all;
    m[k] = executable;
    return m;
  };
  const Case cases[] = {
      {"devnet", all, kDevProgram, 3},
      {"x/mainnet", all, kMainProgram, 3},
      {"devnet-and-mainnet", all, kDevProgram, 3},
      {"testnet", all, "Internal error: Raydium CPMM is not deployed on testnet", 0},
      {"", all, "Internal error: Raydium CPMM not supported on custom RPC", 0},
      {"Devnet", all, "Internal error: Raydium CPMM not supported on custom RPC", 0},
      {"devnet", changed(kDevProgram, false),
       std::string("Internal error: cpmm program id: none of the candidate accounts exist on devnet: ") + kDevProgram,
       1},
      {"devnet", without(kDevProgram),
       std::string("Internal error: cpmm program id: none of the candidate accounts exist on devnet: ") + kDevProgram,
       1},
      {"mainnet", without(kMainConfig),
       std::string("Internal error: amm_config: none of the candidate accounts exist on mainnet-beta: ") + kMainConfig,
       2},
      {"devnet", without(kDevFee),
       std::string("Internal error: fee_receiver: none of the candidate accounts exist on devnet: ") + kDevFee, 3},
      // The configuration and fee accounts need not be executable, but may be.
      {"devnet", changed(kDevConfig, true), kDevProgram, 3},
  };
  for (const auto& c : cases) {
    FakeRpc rpc;
    serve_accounts(rpc, c.accounts);
    const std::string url = rpc.url() + c.path;
    // The client and the cluster URL are passed separately; here they are the same text.
    auto ids = raydium_ids_for_url(solana::RpcClient(url), url);
    EXPECT_EQ(ids ? ids->program_id.to_base58() : ids.error().text(), c.want) << url;
    EXPECT_EQ(rpc.count("getAccountInfo"), c.reads) << url;
  }

  // A failed read is a missing account: an RPC error, and an endpoint that is not there.
  FakeRpc failing;
  // An RPC error reply is reported exactly as if the account were missing.
  failing.on("getAccountInfo", [](const Json&) -> RpcReply { return RpcReply::error(-32000, "node is behind"); });
  const std::string url = failing.url() + "mainnet";
  EXPECT_EQ(raydium_ids_for_url(solana::RpcClient(url), url).error().text(),
            std::string("Internal error: cpmm program id: none of the candidate accounts exist on mainnet-beta: ") +
                kMainProgram);
  // An unreachable endpoint, given a 10-second client timeout, also yields the missing-program
  // message.
  const std::string gone = testing::unreachable_url() + "devnet";
  EXPECT_EQ(
      raydium_ids_for_url(solana::RpcClient(gone, std::chrono::seconds(10)), gone).error().text(),
      std::string("Internal error: cpmm program id: none of the candidate accounts exist on devnet: ") + kDevProgram);
}

TEST(RaydiumCpmm, IdsFollowTheSessionUrl) {
  FakeRpc rpc;
  serve_accounts(rpc, {{kDevProgram, true}, {kDevConfig, false}, {kDevFee, false}});
  const solana::RpcClient client(rpc.url());
  // Logging out clears the session URL, so `get_rpc_url` falls back to the devnet default.
  session::logout();
  // No URL in the session: the devnet default decides the cluster.
  auto ids = raydium_ids_from_rpc(client, session::get_rpc_url());
  ASSERT_TRUE(ids.has_value()) << ids.error().text();
  EXPECT_EQ(ids->amm_config.to_base58(), kDevConfig);
  EXPECT_EQ(ids->fee_receiver.to_base58(), kDevFee);
  // The cluster comes from the URL passed in, not from the client. Testnet is refused even though
  // the fake serves the devnet accounts.
  session::set_rpc_url("https://api.testnet.solana.com");
  EXPECT_EQ(raydium_ids_from_rpc(client, session::get_rpc_url()).error().text(),
            "Internal error: Raydium CPMM is not deployed on testnet");
  // Restores the global session state so later tests start without a URL.
  session::logout();
}

}  // namespace
}  // namespace halvek::pool::raydium_cpmm
