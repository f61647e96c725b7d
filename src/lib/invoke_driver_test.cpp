// The windowless driver speaks one JSON line in, event lines and one answer line out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding/base58.hpp"
#include "platform/json/json.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/driver_batch.hpp"
#include "support/driver_process.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"

namespace {

// Objects nested `depth` deep, {"a":{"a":…, left open.
std::string open_objects(int depth) {
  // For depth 2 this yields {"a":{"a": with no closing braces, so the text is both deeply nested
  // and unterminated.
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  return s;
}

using halvek::json::Json;

// Each call gets a fresh TempDir, so every run starts from an empty store and earlier runs cannot
// affect the answers compared here.
std::string run_driver(const std::string& input, const std::string& extra_args = "") {
  halvek::testing::TempDir dir;
  return halvek::testing::run_driver_once(dir.path(), input, extra_args);
}

// Two request lines give two answer lines in the same order, and a missing argument is reported
// with both the argument name and the command name.
TEST(InvokeDriver, AnswersEachLineInOrder) {
  EXPECT_EQ(run_driver("{\"cmd\":\"logout\"}\n{\"cmd\":\"config_get\"}\n"),
            "{\"ok\":null}\n"
            "{\"err\":\"invalid args `key` for command `config_get`: command config_get missing required key key\"}\n");
}

// Four lines give three answers: the name lookup is case-sensitive, the empty line gets no answer
// at all, "not json" gets the request error, and an empty args object is accepted for logout.
TEST(InvokeDriver, UnknownNamesAndBadLines) {
  EXPECT_EQ(run_driver("{\"cmd\":\"Logout\"}\n\nnot json\n{\"cmd\":\"logout\",\"args\":{}}\n"),
            "{\"err\":\"Command Logout not found\"}\n"
            "{\"err\":\"request must be a JSON object with a string \\\"cmd\\\"\"}\n"
            "{\"ok\":null}\n");
}

// Only the full-disk test uses this path, to start the driver from a shell command.
const std::string kDriver = halvek::testing::driver_path();

using halvek::testing::DriverProcess;
using halvek::testing::err_of;
using halvek::testing::request;
using halvek::testing::write_store;

// Texts a hostile page or script could send: every one is answered as a bad request and the
// driver goes on to the next line.
TEST(InvokeDriver, OutOfRangeNumbersAndDeepNestingAreBadRequests) {
  const std::string bad = "{\"err\":\"request must be a JSON object with a string \\\"cmd\\\"\"}\n";
  // The five lines are a double overflowing in each sign, a 400-digit integer, 100000 balanced
  // nested arrays, and 100000 objects left open by open_objects.
  const std::string lines[] = {
      R"({"cmd":"wallet_box_list","args":{"x":1e400}})",
      R"({"cmd":"wallet_box_list","args":{"x":-1e400}})",
      R"({"cmd":"wallet_box_list","args":{"x":)" + std::string(400, '9') + "}}",
      R"({"cmd":"wallet_box_list","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
      R"({"cmd":"wallet_box_list","args":{"x":)" + open_objects(100000) + "}",
  };
  std::string input;
  std::string want;
  for (const auto& l : lines) {
    input += l + "\n";
    want += bad;
  }
  // The trailing logout must still get {"ok":null}, which shows the driver survived all five bad
  // lines.
  EXPECT_EQ(run_driver(input + "{\"cmd\":\"logout\"}\n"), want + "{\"ok\":null}\n");
}

// A NUL in the stored path would cut it and open another file: both login commands refuse it.
TEST(InvokeDriver, DbPathWithANulIsRefused) {
  halvek::testing::TempDir store;
  halvek::testing::TempDir dbs;
  // The length argument 3 keeps the NUL inside the string; built from a plain literal, the string
  // would end at the NUL.
  write_store(store.path(), (dbs.path() / "a.db").string() + std::string("\0.b", 3));
  DriverProcess driver(store.path());
  driver.send(request("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}));
  EXPECT_EQ(err_of(driver.answer()), "Unseal failure: db_path must not contain a NUL character");
  driver.send(request("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}));
  EXPECT_EQ(err_of(driver.answer()), "Unseal failure: db_path must not contain a NUL character");
  driver.finish();
  // An empty directory shows that neither command created a file under the name before or after
  // the NUL.
  EXPECT_TRUE(std::filesystem::is_empty(dbs.path()));
}

// Past the file-size limit a write fails with the engine's error instead of killing the
// process, and the failed create takes away the file it made.
TEST(InvokeDriver, FileSizeLimitFailsTheCreateWithoutASignalAndLeavesNoFile) {
  halvek::testing::TempDir store;
  halvek::testing::TempDir dbs;
  write_store(store.path(), (dbs.path() / "a.db").string());
  // The 8192-byte limit is set smaller than a new database needs, so a write must fail partway
  // through the create.
  DriverProcess driver(store.path(), {.file_size_limit = 8192});
  driver.send(request("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}));
  const std::string error = err_of(driver.answer());
  // rfind(prefix, 0) == 0 is a prefix test, because the engine's message after the backtick is not
  // fixed here.
  EXPECT_EQ(error.rfind("Unseal failure: migration error: SQLite failure: `", 0), 0u) << error;
  driver.send(request("logout"));
  // value_or gives a visible "(none)" when no answer arrives, rather than reading from an empty
  // result.
  EXPECT_EQ(halvek::json::dump(driver.answer().value_or(Json("(none)"))), R"({"ok":null})");
  const int status = driver.finish();
  // On failure, the streamed text names the signal that ended the driver.
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_TRUE(std::filesystem::is_empty(dbs.path()));
}

// A create on a full file system (a tiny tmpfs in a private mount namespace) fails with the
// engine's text and leaves nothing behind. Needs the right to mount; skipped otherwise.
TEST(InvokeDriver, CreateOnAFullDiskLeavesNothingBehind) {
  halvek::testing::TempDir work;
  const auto mount_point = work.path() / "full";
  std::filesystem::create_directory(mount_point);
  // The store sits in work.path(), which the script passes as --store, while the database path
  // points inside the mount point that is not yet mounted.
  write_store(work.path(), (mount_point / "a.db").string());
  const auto in = work.path() / "in.jsonl";
  std::ofstream(in) << R"({"cmd":"db_init_with_encryption_key_cmd","args":{"encryptionKey":"k","cluster":"devnet"}})"
                    << "\n";
  const auto out = work.path() / "out.jsonl";
  const auto listing = work.path() / "listing";
  // A failed mount exits with 77 so the caller can skip. ls -A also lists hidden names, so journal
  // files would show up. The script exits with the driver's own status.
  const std::string script =
      "mount -t tmpfs -o size=16k halvek-full \"$1\" || exit 77; "
      "\"$2\" --store \"$3\" < \"$4\" > \"$5\" 2>/dev/null; status=$?; ls -A \"$1\" > \"$6\"; exit $status";
  // The trailing "sh" becomes $0, so the paths fill $1 to $6 in the order the script uses them. A
  // private mount namespace keeps the tmpfs invisible outside and gone when the namespace ends.
  const std::string cmd = "unshare --mount --propagation private sh -c '" + script + "' sh " + mount_point.string() +
                          " " + kDriver + " " + work.path().string() + " " + in.string() + " " + out.string() + " " +
                          listing.string() + " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  // The test skips on 77 (mount refused), 127 (command not found), 1 (unshare failed), and any
  // exit by signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 1)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Past the skip, the status is the driver's, so the driver must exit with 0 even though its only
  // command failed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream answer_file(out);
  std::string answer;
  std::getline(answer_file, answer);
  EXPECT_EQ(answer.rfind(R"({"err":"Unseal failure: migration error: SQLite failure: `database or disk is full`)", 0),
            0u)
      << answer;
  std::ifstream listed(listing);
  // The whole listing is read, so an empty string means the tmpfs holds no file at all, hidden
  // ones included.
  std::string left((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, "");
}

// Killed at random moments while it creates boxes and wallets, imports secrets and recovers
// boxes from a phrase, the driver never leaves a wallet without its vault row, a box without
// its phrase or a recovered box without its wallet; the file stays sound and opens again.
TEST(InvokeDriver, KillsDuringVaultWritesLeaveNoOrphans) {
  halvek::testing::TempDir store;
  halvek::testing::TempDir dbs;
  const auto db_path = dbs.path() / "vault.db";
  write_store(store.path(), db_path.string());
  halvek::testing::FakeRpc rpc;
  halvek::testing::BalanceTable balances(rpc);
  // The fake RPC reports a balance of 1 for the first address of the phrase, and the recovery
  // check below expects each recovered box to hold exactly one wallet.
  balances.set(halvek::testing::solana_address(halvek::testing::kPhraseA, 0), 1);

  // The braces end this setup driver before the kill rounds start their own drivers on the same
  // store.
  std::string base_box;
  {
    DriverProcess driver(store.path());
    driver.send(request("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}));
    ASSERT_EQ(err_of(driver.answer()), "(ok) {\"ok\":null}");
    driver.send(request("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}));
    ASSERT_EQ(err_of(driver.answer()), "(ok) {\"ok\":null}");
    driver.send(request("wallet_box_create", {{"title", "base"}, {"description", ""}}));
    auto box = driver.answer();
    ASSERT_TRUE(box && box->contains("ok"));
    base_box = (*box)["ok"]["id"].get<std::string>();
  }

  std::random_device seed_source;
  // The seed comes from random_device and is attached to every failure, so a failing run can be
  // replayed by fixing it.
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kKills = 30;
  constexpr int kCommands = 8;
  // n runs across all rounds, so every title and description tag is unique in the file.
  int n = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    DriverProcess driver(store.path());
    driver.send(request("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}));
    ASSERT_EQ(err_of(driver.answer()), "(ok) {\"ok\":null}");
    driver.send(request("set_rpc_url_cmd", {{"url", rpc.url()}}));
    ASSERT_EQ(err_of(driver.answer()), "(ok) {\"ok\":null}");
    // All eight commands are sent before any answer is read, so the driver may be working on any
    // of them when it is killed.
    for (int i = 0; i < kCommands; ++i, ++n) {
      const std::string tag = std::to_string(n);
      // i % 4 cycles through box create, wallet create, secret import and phrase recovery, so each
      // round sends each kind twice.
      switch (i % 4) {
        case 0:
          driver.send(request("wallet_box_create", {{"title", "b" + tag}, {"description", tag}}));
          break;
        case 1:
          driver.send(request("wallet_create", {{"boxId", base_box}, {"title", "w" + tag}, {"description", ""}}));
          break;
        case 2: {
          std::vector<std::uint8_t> secret(32);
          // Each call to random() yields 32 bits, and the cast keeps the low byte.
          for (auto& b : secret) b = static_cast<std::uint8_t>(random());
          driver.send(
              request("wallet_import_with_secret", {{"boxId", base_box},
                                                    {"title", "i" + tag},
                                                    {"description", ""},
                                                    {"base58Secret", halvek::encoding::base58_encode(secret)}}));
          break;
        }
        default:
          driver.send(request(
              "import_box_from_seed_cmd",
              {{"payload", {{"title", "r" + tag}, {"description", ""}, {"seedPhrase", halvek::testing::kPhraseA}}}}));
      }
    }
    // Let a random number of commands finish, then kill at a random moment of the next.
    const int answered = static_cast<int>(random() % kCommands);
    for (int i = 0; i < answered; ++i) ASSERT_TRUE(driver.answer()) << "driver ended early";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    driver.kill();

    // The file is opened directly with the same key. A failed open would mean the kill left it
    // unreadable.
    auto conn = halvek::sqlite::Connection::open(db_path.string(), halvek::util::SecretString("k"));
    ASSERT_TRUE(conn) << conn.error().text;
    // The lambda returns the first column of the first row, or -1 when that value is not an
    // integer.
    auto number = [&](const char* sql) {
      auto rows = (*conn)->query(sql);
      EXPECT_TRUE(rows) << sql;
      auto row = rows->next();
      EXPECT_TRUE(row && *row) << sql;
      return (*row)->get_int64(0).value_or(-1);
    };
    // Counts wallets that have no wallet_vault row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM wallets w WHERE NOT EXISTS "
                     "(SELECT 1 FROM wallet_vault v WHERE v.wallet_id = w.id)"),
              0);
    // Counts boxes that have no wallet_box_vault row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM boxes b WHERE NOT EXISTS "
                     "(SELECT 1 FROM wallet_box_vault v WHERE v.box_id = b.id)"),
              0);
    // Only the recovery commands use titles starting with r ("base" and the b boxes do not), so
    // this counts recovered boxes without exactly one wallet.
    EXPECT_EQ(number("SELECT COUNT(*) FROM boxes b WHERE b.title LIKE 'r%' AND "
                     "(SELECT COUNT(*) FROM wallets w WHERE w.box_id = b.id) <> 1"),
              0);
    // integrity_check returns the single row "ok" when the file is sound.
    auto check = (*conn)->query("PRAGMA integrity_check")->next().value();
    EXPECT_EQ(check->get_text(0).value(), "ok");
    // Stopping at the first failing round keeps one fault from being reported thirty times.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(InvokeDriver, RepeatedKeysOfTheRequestAreRefusedThoseInsideArgsGoToTheReader) {
  // Duplicate keys at the request's top level are bad requests. Duplicates inside args reach the
  // per-command reader, which rejects them only for fields it reads.
  const std::string request_error = R"({"err":"request must be a JSON object with a string \"cmd\""})";
  // A prepare input the reader takes whole; `%s` is where each case adds its keys.
  const std::string input =
      R"({"walletId":"w",%s"provider":"raydium_cpmm","pair":{"a":{"mint":"m1","decimals":9,"program":"classic"},)"
      R"("b":{"mint":"m2","decimals":6,"program":"classic"}},"amount_a":{"ui":1.0,"raw":1},)"
      R"("amount_b":{"ui":1.0,"raw":1},"safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true}})";
  // prepare puts extra keys where %s stands and wraps the result as the input of a pool_prepare
  // request.
  auto prepare = [&](const std::string& extra) {
    std::string text = input;
    text.replace(text.find("%s"), 2, extra);
    return R"({"cmd":"pool_prepare","args":{"input":)" + text + "}}";
  };
  struct Case {
    std::string line;
    std::string answer;
  };
  // With two empty inputs, the first one fails on walletId before the repeat is seen. With a full
  // input followed by a repeat, the repeat is what fails, so the reader checks fields in order.
  const Case cases[] = {
      {R"({"cmd":"logout","cmd":"logout"})", request_error},
      {R"({"cmd":"config_get","args":{"key":"a"},"args":{"key":"b"}})", request_error},
      {R"({"cmd":"logout","args":{"x":1,"x":2}})", R"({"ok":null})"},
      {R"({"cmd":"config_get","args":{"key":"a","key":"b"}})",
       R"({"err":"invalid args `key` for command `config_get`: duplicate field `key`"})"},
      {R"({"cmd":"config_set","args":{"key":"k","value":{"n":{"a":1,"a":2}}}})",
       R"({"err":"invalid args `value` for command `config_set`: duplicate field `a`"})"},
      {R"({"cmd":"pool_prepare","args":{"input":{},"input":{}}})",
       R"({"err":"invalid args `input` for command `pool_prepare`: missing field `walletId`"})"},
      {prepare("").replace(prepare("").size() - 2, 2, R"(,"input":{}}})"),
       R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `input`"})"},
      {prepare(R"("walletId":"w",)"),
       R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `walletId`"})"},
      {prepare(R"("tuning":{"compute_unit_limit":1,"compute_unit_limit":2},)"),
       R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `compute_unit_limit`"})"},
  };
  // Each case runs in its own driver, so one answer cannot carry into the next.
  for (const auto& c : cases) EXPECT_EQ(run_driver(c.line + "\n"), c.answer + "\n") << c.line;

  // A repeat the reader skips lets the body run: here it stops at the sealed database.
  const std::string out = run_driver(prepare(R"("note":{"x":1,"x":2},"note":2,)") + "\n");
  EXPECT_TRUE(out.starts_with(R"({"event":"pool-prepare-progress","payload":"starting"})"
                              "\n{\"err\":\"This App hasn't been unsealed yet."))
      << out;
}

// A list far larger than one output block: the answer line is exactly the library's compact text
// of the records (escapes, UTF-8, fractional balances, 64-bit amounts), and every row is in it.
TEST(InvokeDriver, LargeListAnswerIsTheLibrarysTextOfEveryRecord) {
  constexpr int kAccounts = 2500;
  const std::string key = "large list key";
  halvek::testing::TempDir store;
  const auto db_path = (store.path() / "vault.db").string();
  write_store(store.path(), db_path);
  DriverProcess setup(store.path());
  const auto init =
      setup.call(request("db_init_with_encryption_key_cmd", {{"encryptionKey", key}, {"cluster", "devnet"}}));
  ASSERT_TRUE(init && init->contains("ok")) << err_of(init);
  const auto unsealed = setup.call(request("unseal_database_with_encryption_key", {{"encryptionKey", key}}));
  ASSERT_TRUE(unsealed && unsealed->contains("ok")) << err_of(unsealed);
  const auto box = setup.call(request("wallet_box_create", {{"title", "Main"}, {"description", ""}}));
  ASSERT_TRUE(box && box->contains("ok")) << err_of(box);
  const auto wallet =
      setup.call(request("wallet_create", {{"boxId", (*box)["ok"]["id"]}, {"title", "w"}, {"description", ""}}));
  ASSERT_TRUE(wallet && wallet->contains("ok")) << err_of(wallet);
  const std::string wallet_id = (*wallet)["ok"]["id"].get<std::string>();
  setup.finish();

  // The symbols cover a quote and backslash, a tab, multibyte UTF-8 and a control byte, each of
  // which the writer must escape or pass through correctly.
  const std::string symbols[] = {"PLAIN", "quo\"te\\slash", "tab\there", "caf\xC3\xA9 \xF0\x9F\x9A\x80", "\x01ctl"};
  {
    auto conn = halvek::sqlite::Connection::open(db_path, halvek::util::SecretString(key));
    ASSERT_TRUE(conn.has_value()) << conn.error().text;
    auto& c = **conn;
    for (int m = 0; m < 5; ++m)
      ASSERT_TRUE(c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 6)",
                            {"mint-" + std::to_string(m), symbols[m], "Mint" + std::to_string(m)}));
    // The 2500 inserts run inside one transaction, and the first failing insert returns its error
    // as the transaction's result.
    auto done = c.transaction([&]() -> std::expected<int, halvek::sqlite::Error> {
      for (int i = 0; i < kAccounts; ++i) {
        // Rows with i % 3 == 0 get a mint address that has no row in mints. The rest use Mint(i %
        // 5). For example, i = 7 gives Mint2, whose symbol is symbols[2].
        const std::string mint = i % 3 ? "Mint" + std::to_string(i % 5) : "Free" + std::to_string(i);
        // The stored signed -1 has the same 64 bits as 2^64 - 1, which the Ata0 check below reads
        // back as the uint64 maximum.
        const long long raw = i == 0 ? -1 : static_cast<long long>(i) * 1000003;  // -1: 2^64 - 1 as stored
        auto r = c.execute(
            "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, "
            "is_frozen) VALUES (?1, ?2, ?3, ?4, 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA', ?5, ?6, ?7)",
            {"acct-" + std::to_string(i), wallet_id, "Ata" + std::to_string(i), mint, raw, i % 10, i % 7 == 0});
        if (!r) return std::unexpected(r.error());
      }
      return 0;
    });
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }

  DriverProcess driver(store.path());
  const auto reopened = driver.call(request("unseal_database_with_encryption_key", {{"encryptionKey", key}}));
  ASSERT_TRUE(reopened && reopened->contains("ok")) << err_of(reopened);
  driver.send(request("get_accounts", {{"walletId", wallet_id}}));
  // line() takes the raw text instead of parsed JSON, so the exact bytes can be compared.
  const auto line = driver.line();
  ASSERT_TRUE(line.has_value());
  // 1 << 18 is 262144 bytes, so the answer must be larger than that.
  ASSERT_GT(line->size(), std::size_t{1} << 18);
  auto parsed = halvek::json::parse(*line);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // dump(-1, ' ', false, replace) is the library's compact form without ASCII escaping, so
  // equality means the driver's line matches it byte for byte.
  EXPECT_EQ(*line, parsed->dump(-1, ' ', false, Json::error_handler_t::replace));
  const auto& list = (*parsed)["ok"];
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kAccounts));
  std::set<std::string> seen_symbols;
  for (const auto& a : list) {
    seen_symbols.insert(a["token_symbol"].get<std::string>());
    if (a["address"] == "Ata0") {
      EXPECT_EQ(a["raw_balance"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
      EXPECT_EQ(a["program"], "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
    }
    if (a["address"] == "Ata7") {
      // For i = 7: raw is 7 × 1000003 = 7000021, decimals is 7, so balance is 0.7000021; 7 % 7 ==
      // 0 makes the account frozen.
      EXPECT_EQ(a["raw_balance"].get<std::uint64_t>(), 7000021u);
      EXPECT_EQ(a["balance"].get<double>(), 7000021 / 1e7);
      EXPECT_EQ(a["is_frozen"], true);
      EXPECT_EQ(a["token_symbol"], symbols[2]);
    }
  }
  for (const auto& s : symbols) EXPECT_TRUE(seen_symbols.contains(s)) << s;
  // The next request is still answered: the large line ended where it should.
  const auto after = driver.call(request("logout"));
  EXPECT_TRUE(after && after->contains("ok")) << err_of(after);
  driver.finish();
}

}  // namespace
