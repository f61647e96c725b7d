// The database under the windowless driver survives kills, a full disk and a read-only file:
// it opens again with its key, stays sound, keeps its schema and loses no answered write.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/solana/keypair.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/driver_process.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"

namespace halvek::testing {
namespace {

// Used to create, unseal and open the file directly. All three must agree, or the direct opens in
// the checks fail.
constexpr const char* kKey = "crash-key";

// On failure it records a non-fatal failure and returns `nullptr`, so the caller's
// `ASSERT_TRUE(conn)` ends the test.
std::shared_ptr<sqlite::Connection> open_db(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path.string(), util::SecretString(kKey));
  if (!conn) {
    ADD_FAILURE() << "open: " << conn.error().text;
    return nullptr;
  }
  return std::move(*conn);
}

// Collects column 0 of every row as text, with NULL shown as "(null)". The loop stops on an error,
// or when `next()` yields an empty optional, meaning no more rows.
std::vector<std::string> texts(sqlite::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto rows = conn.query(sql);
  EXPECT_TRUE(rows) << sql;
  if (!rows) return out;
  while (true) {
    auto row = rows->next();
    EXPECT_TRUE(row) << sql;
    if (!row || !*row) break;
    out.push_back((*row)->get_text(0).value_or("(null)"));
  }
  return out;
}

// One line per `sqlite_master` entry, sorted, so two schemas compare as plain strings. `IFNULL` is
// needed because SQLite keeps no SQL text for automatic indexes.
std::string schema_of(sqlite::Connection& conn) {
  std::string out;
  for (const auto& s : texts(conn,
                             "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master "
                             "ORDER BY type, name"))
    out += s + "\n";
  return out;
}

// One write of each kind the driver can be asked for; `tag` makes it findable afterwards.
enum class Kind { Box, Wallet, Mint, Transfer, Config };

// `tag` is a decimal counter. Each kind adds its own letter prefix, so every probe finds only its
// own row.
struct Write {
  Kind kind;
  std::string tag;
};

// A database made through the driver, with a box, a funded wallet in it and the fake endpoint.
class DriverDb {
 public:
  // `balances_(rpc_)` depends on `rpc_` being declared before `balances_`. The steps run in order:
  // write the store that points at the file, create the database on devnet, unseal and set the
  // endpoint, make a box, then make a wallet in it. The wallet gets a balance of 1,000,000,000,000
  // so every transfer is funded. A failure is recorded and the constructor returns early, so tests
  // check `HasFailure()` right after building a `DriverDb`.
  explicit DriverDb(const std::filesystem::path& dir) : db_path_(dir / "vault.db"), balances_(rpc_) {
    write_store(store_.path(), db_path_.string());
    DriverProcess driver(store_.path(), options());
    EXPECT_EQ(err_of(driver.call(
                  request("db_init_with_encryption_key_cmd", {{"encryptionKey", kKey}, {"cluster", "devnet"}}))),
              "(ok) {\"ok\":null}");
    unseal(driver);
    auto box = driver.call(request("wallet_box_create", {{"title", "base"}, {"description", ""}}));
    if (!box || !box->contains("ok")) {
      ADD_FAILURE() << err_of(box);
      return;
    }
    box_id_ = (*box)["ok"]["id"].get<std::string>();
    auto wallet = driver.call(request("wallet_create", {{"boxId", box_id_}, {"title", "payer"}, {"description", ""}}));
    if (!wallet || !wallet->contains("ok")) {
      ADD_FAILURE() << err_of(wallet);
      return;
    }
    payer_id_ = (*wallet)["ok"]["id"].get<std::string>();
    balances_.set((*wallet)["ok"]["public_key"].get<std::string>(), 1'000'000'000'000);
  }

  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& store() const { return store_.path(); }
  // Every driver started for this database gets the same fee receiver.
  DriverProcess::Options options() const { return {.extra_args = {"--fee-receiver", fee_receiver_}}; }

  // Each new driver process must be given the key and the fake endpoint again before it can write.
  void unseal(DriverProcess& driver) {
    EXPECT_EQ(err_of(driver.call(request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}}))),
              "(ok) {\"ok\":null}");
    EXPECT_EQ(err_of(driver.call(request("set_rpc_url_cmd", {{"url", rpc_.url()}}))), "(ok) {\"ok\":null}");
  }

  Json request_for(const Write& w) const {
    switch (w.kind) {
      case Kind::Box:
        return request("wallet_box_create", {{"title", "b" + w.tag}, {"description", w.tag}});
      case Kind::Wallet:
        return request("wallet_create", {{"boxId", box_id_}, {"title", "w" + w.tag}, {"description", ""}});
      case Kind::Mint:
        return request(
            "mint_create",
            {{"symbol", "M" + w.tag}, {"address", solana::Keypair::generate().pubkey().to_base58()}, {"decimals", 6}});
      case Kind::Transfer:
        // A distinct amount makes a distinct transaction.
        return request("transfer_sol_to_sol", {{"senderWalletId", payer_id_},
                                               {"recipientPubkey", recipient_},
                                               {"amountSol", 0.001 + static_cast<double>(std::stoi(w.tag)) * 1e-6},
                                               {"note", "t" + w.tag}});
      case Kind::Config:
        return request("config_set", {{"key", "k" + w.tag}, {"value", w.tag}});
    }
    // Reached only by a value outside the enum.
    return nullptr;
  }

  // The one row each answered write must have left.
  static std::string probe(const Write& w) {
    // A box or wallet counts only when its vault row exists too. A config value is stored as JSON
    // text, so tag "3" is stored as '"3"'.
    switch (w.kind) {
      case Kind::Box:
        return "SELECT COUNT(*) FROM boxes b JOIN wallet_box_vault v ON v.box_id = b.id WHERE b.title = 'b" + w.tag +
               "'";
      case Kind::Wallet:
        return "SELECT COUNT(*) FROM wallets w JOIN wallet_vault v ON v.wallet_id = w.id WHERE w.title = 'w" + w.tag +
               "'";
      case Kind::Mint:
        return "SELECT COUNT(*) FROM mints WHERE symbol = 'M" + w.tag + "'";
      case Kind::Transfer:
        return "SELECT COUNT(*) FROM transactions WHERE note = 't" + w.tag + "'";
      case Kind::Config:
        return "SELECT COUNT(*) FROM config WHERE key = 'k" + w.tag + "' AND value = '\"" + w.tag + "\"'";
    }
    return {};
  }

  // Opens the file with its key and checks soundness, schema and every write in `answered`.
  void expect_sound(const std::string& schema, const std::vector<Write>& answered) const {
    auto conn = open_db(db_path_);
    // `ASSERT_TRUE` returns from this void method only, so callers check `HasFailure()`
    // afterwards.
    ASSERT_TRUE(conn);
    // A sound file gives exactly one row, "ok".
    EXPECT_EQ(texts(*conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(schema_of(*conn), schema);
    for (const auto& w : answered) EXPECT_EQ(query_int(*conn, probe(w).c_str()), 1) << probe(w);
  }

 private:
  // Holds the store file, which tells each driver where `db_path_` is.
  TempDir store_;
  std::filesystem::path db_path_;
  FakeRpc rpc_;
  BalanceTable balances_;
  std::string box_id_;
  std::string payer_id_;
  // Drawn fresh for each `DriverDb`, so no two test databases share a recipient or fee receiver.
  std::string recipient_ = solana::Keypair::generate().pubkey().to_base58();
  std::string fee_receiver_ = solana::Keypair::generate().pubkey().to_base58();
};

constexpr Kind kKinds[] = {Kind::Box, Kind::Wallet, Kind::Mint, Kind::Transfer, Kind::Config};

TEST(DriverCrash, KillsAtRandomMomentsLoseNoAnsweredWrite) {
  TempDir dir;
  DriverDb db(dir.path());
  // Stops before killing anything if the setup writes failed.
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::string schema;
  {
    auto conn = open_db(db.db_path());
    ASSERT_TRUE(conn);
    schema = schema_of(*conn);
  }
  // Makes sure the snapshot comes from a created schema, not from an empty file.
  ASSERT_NE(schema.find("table transactions"), std::string::npos);

  std::random_device seed_source;
  // A seed drawn at random and traced, so a failing run can be repeated with the same seed.
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kKills = 50;
  constexpr int kCommands = 10;
  std::vector<Write> answered;
  int n = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    // Each round starts a new driver on the same file, after the previous driver was killed.
    DriverProcess driver(db.store(), db.options());
    db.unseal(driver);
    std::vector<Write> sent;
    // `n` keeps counting across rounds, so every tag in the run is unique.
    for (int i = 0; i < kCommands; ++i, ++n) {
      sent.push_back({kKinds[random() % std::size(kKinds)], std::to_string(n)});
      // All ten writes are sent without waiting for any answer.
      driver.send(db.request_for(sent.back()));
    }
    // Let a random number of writes answer, then kill at a random moment of the next.
    const int wait_for = static_cast<int>(random() % kCommands);
    for (int i = 0; i < wait_for; ++i) {
      auto answer = driver.answer();
      ASSERT_TRUE(answer && answer->contains("ok")) << err_of(answer);
      // The i-th answer is taken to belong to the i-th write sent.
      answered.push_back(sent[static_cast<std::size_t>(i)]);
    }
    // From 0 to 3999 microseconds, which lands the kill at different points inside the next write.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    driver.kill();
    // Every write answered in any round so far must still be there.
    db.expect_sound(schema, answered);
    if (::testing::Test::HasFailure()) break;
  }
  std::map<Kind, int> kinds;
  for (const auto& w : answered) ++kinds[w.kind];
  // Five kinds of write: if one kind never got an answer, the run did not test it.
  EXPECT_EQ(kinds.size(), std::size(kKinds)) << "some kind of write never answered";
}

// A creation killed at any moment leaves at the path no database or a whole one: the schema and
// both settings. What a kill leaves beside it goes with the next creation.
TEST(DriverCrash, KilledCreationLeavesNoDatabaseOrAWholeOne) {
  TempDir store;
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  write_store(store.path(), path.string());
  // The same creation request is reused for the timing run, every kill round and the final clean
  // run.
  const Json create = request("db_init_with_encryption_key_cmd", {{"encryptionKey", kKey}, {"cluster", "mainnet"}});

  // How long one creation takes here and now, to spread the kills over it.
  std::chrono::microseconds span{};
  {
    DriverProcess driver(store.path());
    const auto start = std::chrono::steady_clock::now();
    // This first run uses the empty path and must succeed.
    ASSERT_EQ(err_of(driver.call(create)), "(ok) {\"ok\":null}");
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", creation " + std::to_string(span.count()) + " us");
  int whole = 0, none = 0;
  // Each round removes the file first, so whatever exists after the kill comes from this creation
  // alone.
  for (int kill = 0; kill < 40; ++kill) {
    std::filesystem::remove(path);
    DriverProcess driver(store.path());
    // The driver answers a request only once it reads its input: the creation starts now.
    ASSERT_EQ(err_of(driver.call(request("set_rpc_url_cmd", {{"url", "http://127.0.0.1:9"}}))), "(ok) {\"ok\":null}");
    driver.send(create);
    // Sleeps up to one and a half times the measured span. For a span of 20000 microseconds that
    // is 0 to 30000, so some kills come after the creation has finished. The `+ 1` keeps the
    // modulus above zero when the span is 0.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() * 3 / 2 + 1)));
    driver.kill();
    if (!std::filesystem::exists(path)) {
      ++none;
      continue;
    }
    ++whole;
    auto conn = open_db(path);
    ASSERT_TRUE(conn) << "kill " << kill;
    EXPECT_EQ(texts(*conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // A whole database must already carry the current schema version.
    EXPECT_EQ(query_int(*conn, "PRAGMA user_version"), 3);
    // A whole database has exactly these two settings; a kill must not leave only one of them.
    EXPECT_EQ(texts(*conn, "SELECT key || '=' || value FROM config ORDER BY key"),
              (std::vector<std::string>{"cluster=mainnet", "rpc_url=https://api.mainnet-beta.solana.com"}))
        << "kill " << kill;
    if (::testing::Test::HasFailure()) break;
  }
  // The counts go into the test report; neither count is required to be above zero.
  RecordProperty("whole", whole);
  RecordProperty("none", none);

  std::filesystem::remove(path);
  DriverProcess driver(store.path());
  ASSERT_EQ(err_of(driver.call(create)), "(ok) {\"ok\":null}");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A clean creation must leave only the database in the directory. Side files left by the killed
  // creations must be gone.
  EXPECT_EQ(names, std::vector<std::string>{"vault.db"});
}

// A private mount namespace for this test process, so it can mount a small tmpfs of its own.
bool private_mounts() {
  // Needs the privilege to unshare. Making `/` recursively private keeps the tmpfs mounted below
  // from appearing outside this process. Callers skip the test when this returns false.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of 4 MiB mounted at the given path. `remount` changes its size or flags in place and
// keeps the files.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    ok_ = ::mount("halvek-small", at.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~SmallDisk() {
    // Lazy unmount, so the tmpfs is released even while something under it is still open.
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  bool remount(const std::string& options, unsigned long flags = 0) {
    return ::mount("halvek-small", at_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
  }

 private:
  std::filesystem::path at_;
  bool ok_ = false;
};

std::uintmax_t used_bytes(const std::filesystem::path& dir) {
  const auto space = std::filesystem::space(dir);
  // Counts all space in use on the file system, the store and database side files included.
  return space.capacity - space.available;
}

TEST(DriverCrash, FullDiskFailsClearlyAndTheSessionGoesOn) {
  TempDir dir;
  if (!private_mounts()) GTEST_SKIP() << "cannot make a private mount namespace here";
  SmallDisk disk(dir.path() / "disk");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The database lives on the small disk, so only its writes are limited by the size set below.
  DriverDb db(dir.path() / "disk");
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::string schema;
  {
    auto conn = open_db(db.db_path());
    ASSERT_TRUE(conn);
    schema = schema_of(*conn);
  }
  // Leave room for a few pages only.
  const auto used = used_bytes(db.db_path().parent_path());
  // Leaves 64 KiB above what is in use now, which fills after a few dozen padded boxes.
  ASSERT_TRUE(disk.remount("size=" + std::to_string(used + 64 * 1024)));

  DriverProcess driver(db.store(), db.options());
  db.unseal(driver);
  std::vector<Write> answered;
  std::string full_error;
  // A description of 1900 bytes per box, so the disk fills within the 1000 tries.
  const std::string padding(1900, 'x');
  for (int n = 0; n < 1000 && full_error.empty(); ++n) {
    auto answer =
        driver.call(request("wallet_box_create", {{"title", "b" + std::to_string(n)}, {"description", padding}}));
    ASSERT_TRUE(answer) << "driver ended";
    // Writes are answered until the first error, which ends the loop.
    if (answer->contains("ok"))
      answered.push_back({Kind::Box, std::to_string(n)});
    else
      full_error = (*answer)["err"].get<std::string>();
  }
  ASSERT_FALSE(answered.empty());
  // The error must name the full disk, and the driver must keep running after it.
  EXPECT_NE(full_error.find("database or disk is full"), std::string::npos) << full_error;

  // Reads still answer, and once there is room again writes do too.
  auto list = driver.call(request("wallet_box_list"));
  ASSERT_TRUE(list && list->contains("ok")) << err_of(list);
  // One more than the boxes added here, for the "base" box made by `DriverDb`.
  EXPECT_EQ((*list)["ok"].size(), answered.size() + 1);
  ASSERT_TRUE(disk.remount("size=4m"));
  auto after = driver.call(request("wallet_box_create", {{"title", "bafter"}, {"description", ""}}));
  EXPECT_TRUE(after && after->contains("ok")) << err_of(after);
  // `probe` looks for the title "b" + tag, that is "bafter".
  answered.push_back({Kind::Box, "after"});
  driver.finish();
  // Stopping the driver before the check means the file is opened after the driver has finished
  // with it.
  db.expect_sound(schema, answered);
}

TEST(DriverCrash, ReadOnlyFileFailsClearlyAndTheSessionGoesOn) {
  TempDir dir;
  if (!private_mounts()) GTEST_SKIP() << "cannot make a private mount namespace here";
  SmallDisk disk(dir.path() / "disk");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  DriverDb db(dir.path() / "disk");
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::vector<Write> answered;
  {
    DriverProcess driver(db.store(), db.options());
    db.unseal(driver);
    // One write of each kind, each of which must be answered, in a driver that is stopped at the
    // end of the block.
    for (const Kind kind : kKinds) {
      const Write w{kind, std::to_string(answered.size())};
      auto answer = driver.call(db.request_for(w));
      ASSERT_TRUE(answer && answer->contains("ok")) << err_of(answer);
      answered.push_back(w);
    }
  }
  std::string schema;
  {
    auto conn = open_db(db.db_path());
    ASSERT_TRUE(conn);
    schema = schema_of(*conn);
  }
  // Root ignores file modes, so the file system under the database is made read-only.
  ASSERT_TRUE(disk.remount("size=4m", MS_RDONLY));

  DriverProcess driver(db.store(), db.options());
  auto unsealed = driver.call(request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}}));
  // Unsealing on a read-only file may work or may fail, and both outcomes are accepted as long as
  // the text is clear.
  if (unsealed && unsealed->contains("ok")) {
    auto write = driver.call(request("wallet_box_create", {{"title", "bro"}, {"description", ""}}));
    EXPECT_NE(err_of(write).find("readonly database"), std::string::npos) << err_of(write);
    auto list = driver.call(request("wallet_box_list"));
    ASSERT_TRUE(list && list->contains("ok")) << err_of(list);
    // "base" plus the one box written in the loop above.
    EXPECT_EQ((*list)["ok"].size(), 2u);
  } else {
    // An unseal that fails must still say why, with an error mentioning "read".
    EXPECT_NE(err_of(unsealed).find("read"), std::string::npos) << err_of(unsealed);
  }
  // The session goes on: the next command is answered.
  EXPECT_EQ(err_of(driver.call(request("logout"))), "(ok) {\"ok\":null}");
  driver.finish();

  // Makes the disk writable again so `expect_sound` can open the file as usual.
  ASSERT_TRUE(disk.remount("size=4m"));
  db.expect_sound(schema, answered);
}

}  // namespace
}  // namespace halvek::testing
