/*
 * Tests the two login commands end to end through invoke, against a RecordingApp whose store lives
 * in its own temporary folder. The tests check exact error texts, what the session holds
 * afterwards and which files remain beside the database. The LoginTest fixture logs out before and
 * after each test, so session state never carries over. Tests that need another store build their
 * own RecordingApp. One test forks a child under a file-size limit to make a creation fail
 * part-way.
 */
#include "domains/auth/login.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "domains/auth/api.hpp"
#include "platform/util/temp_file.hpp"
#include "schema/schema.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::auth {
namespace {

// Objects nested `depth` deep, {"a":{"a":…, left open.
std::string open_objects(int depth) {
  std::string s;
  // Each level adds the five characters {"a": so a depth of 100000 gives 500000 characters, none
  // of them closed.
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  return s;
}

using halvek::testing::invoke;
using halvek::testing::RecordingApp;
using halvek::testing::TempDb;
using halvek::testing::TempDir;

// Command names as invoke dispatches them; the argument-error texts below quote them back.
constexpr const char* kUnseal = "unseal_database_with_encryption_key";
constexpr const char* kInit = "db_init_with_encryption_key_cmd";

class LoginTest : public ::testing::Test {
 protected:
  // Logging out on both sides keeps the session's path, endpoint and connection from leaking
  // between tests.
  void SetUp() override { session::logout(); }
  void TearDown() override { session::logout(); }

  // Points the store's "db_path" at `value`.
  void set_db_path(const Json& value) { app_->store("store.json").value()->set("db_path", value); }
  // The database lives in dir_, apart from the store in store_dir_, so names_in(dir_.path()) sees
  // only database files.
  std::filesystem::path db_file() const { return dir_.path() / "wallet.db"; }

  // Only the Answer is kept; the tests inspect the session directly afterwards.
  Answer init(const std::string& key, const std::string& cluster) {
    return invoke(kInit, Json{{"encryptionKey", key}, {"cluster", cluster}}, app_).answer;
  }
  Answer unseal(const std::string& key) { return invoke(kUnseal, Json{{"encryptionKey", key}}, app_).answer; }

  // The config table's rows, read back with the key.
  std::vector<std::pair<std::string, std::string>> config_rows(const std::string& key) {
    // Opens its own connection, so the rows come from what is in the file; any failure throws out
    // of value() and fails the test.
    auto conn = sqlite::Connection::open(db_file().string(), util::SecretString(key)).value();
    auto rows = conn->query("SELECT key, value FROM config ORDER BY key").value();
    std::vector<std::pair<std::string, std::string>> out;
    while (auto row = rows.next().value()) out.emplace_back(row->get_text(0).value(), row->get_text(1).value());
    return out;
  }

  TempDir dir_;
  TempDir store_dir_;
  // Members initialise in declaration order, so store_dir_ already exists when the app is built on
  // it.
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>(store_dir_.path());
};

TEST_F(LoginTest, ClusterNamesMapToPublicEndpoints) {
  const std::vector<std::pair<std::string, std::string>> known = {
      {"devnet", "https://api.devnet.solana.com"},
      {" DevNet ", "https://api.devnet.solana.com"},
      {"\tTESTNET\n", "https://api.testnet.solana.com"},
      {"mainnet", "https://api.mainnet-beta.solana.com"},
      {"Mainnet-Beta", "https://api.mainnet-beta.solana.com"},
  };
  // Names are trimmed and lower-cased first, so " DevNet " and "\tTESTNET\n" match, and mainnet
  // and mainnet-beta share one endpoint.
  for (const auto& [name, url] : known) EXPECT_EQ(LoginManager::default_rpc_url_for_cluster(name).value(), url) << name;

  // The second text is the name as the error shows it after normalising: " LocalNet " appears as
  // localnet, while inner blanks or a suffix still fail.
  const std::vector<std::pair<std::string, std::string>> unknown = {
      {" LocalNet ", "localnet"}, {"", ""}, {"main net", "main net"}, {"devnet2", "devnet2"}};
  for (const auto& [name, shown] : unknown) {
    auto r = LoginManager::default_rpc_url_for_cluster(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), LoginError::Kind::UnsealFailure);
    EXPECT_EQ(r.error().text(), "Unseal failure: invalid cluster '" + shown + "', expected mainnet|testnet|devnet");
  }
}

TEST_F(LoginTest, StoreTextsForBothCommands) {
  struct Case {
    std::optional<Json> db_path;  // none: key absent
    std::string text;
  };
  // Both commands start with get_db_path_from_store, so each case must give the same text from
  // either. The length 12 keeps the embedded NUL; without it the literal would end at /tmp/a.db.
  const std::vector<Case> cases = {
      {std::nullopt, "Unseal failure: db_path not found in store"},
      {Json(5), "Unseal failure: db_path must be a string"},
      {Json(nullptr), "Unseal failure: db_path must be a string"},
      {Json(""), "Unseal failure: db_path is empty"},
      {Json(std::string("/tmp/a.db\0.b", 12)), "Unseal failure: db_path must not contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto store = app_->store("store.json").value();
    // Clearing the store each round keeps an earlier case's value from answering a later one; an
    // empty optional leaves the key unset.
    store->clear();
    if (c.db_path) store->set("db_path", *c.db_path);
    EXPECT_EQ(init("k", "devnet").error(), c.text);
    EXPECT_EQ(unseal("k").error(), c.text);
  }
  // Blanks are a path like any other.
  app_->store("store.json").value()->set("db_path", "   ");
  // Three blanks pass the store check untouched, and since only the reader is called, no database
  // path reaches the session.
  EXPECT_EQ(LoginManager::get_db_path_from_store(*app_).value(), "   ");
  EXPECT_FALSE(session::database_path());
}

// A store file that cannot be read at all is a store open error.
TEST(LoginStore, UnreadableStoreFileIsAStoreOpenError) {
  TempDir dir;
  { std::ofstream(dir.path() / "not-a-folder") << "x"; }
  // A regular file given as the store folder makes reading store.json fail with "Not a directory",
  // which both commands report as a store open error.
  auto app = std::make_shared<RecordingApp>(dir.path() / "not-a-folder");
  for (const auto& answer : {invoke(kInit, Json{{"encryptionKey", "k"}, {"cluster", "devnet"}}, app).answer,
                             invoke(kUnseal, Json{{"encryptionKey", "k"}}, app).answer}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Unseal failure: store open error: cannot read store.json: Not a directory");
  }
}

// A damaged store file, hostile ones included, is set aside with a notice that names what is
// wrong; the commands then find no path, and the user can choose one again.
TEST(LoginStore, DamagedStoreFilesAreSetAside) {
  const std::string prefix = "store.json is not valid JSON: ";
  struct Case {
    std::string text;
    std::string reason;
  };
  // The cases are bad syntax, nesting past 512 levels in arrays and in objects, and numbers
  // outside the double range, written both as an exponent and as 400 digits. The first case checks
  // only the prefix, leaving the parser's own wording open.
  const Case cases[] = {
      {"{not json", prefix},
      {std::string(100000, '[') + std::string(100000, ']'), prefix + "parse error: nesting deeper than 512 levels"},
      {R"({"db_path":)" + open_objects(100000), prefix + "parse error: nesting deeper than 512 levels"},
      {R"({"db_path":"/tmp/a.db","x":1e400})", prefix + "parse error: number out of range"},
      {R"({"db_path":"/tmp/a.db","x":)" + std::string(400, '1') + "}", prefix + "parse error: number out of range"},
  };
  for (const auto& c : cases) {
    TempDir store_dir;
    { std::ofstream(store_dir.path() / "store.json") << c.text; }
    auto app = std::make_shared<RecordingApp>(store_dir.path());
    // Each case gets a fresh store folder; once the file is set aside, neither command finds
    // db_path.
    EXPECT_EQ(invoke(kUnseal, Json{{"encryptionKey", "k"}}, app).answer.error(),
              "Unseal failure: db_path not found in store");
    EXPECT_EQ(invoke(kInit, Json{{"encryptionKey", "k"}, {"cluster", "devnet"}}, app).answer.error(),
              "Unseal failure: db_path not found in store");
    auto notice = app->store("store.json").value()->take_notice();
    ASSERT_TRUE(notice);
    // rfind with position 0 returns 0 only when the notice starts with the reason.
    EXPECT_EQ(notice->rfind(c.reason, 0), 0u) << *notice;
    EXPECT_NE(notice->find("It was set aside as store.json.damaged-"), std::string::npos) << *notice;
  }
}

TEST_F(LoginTest, CreateThenUnseal) {
  set_db_path(db_file().string());
  // A successful command answers JSON null. The cluster row keeps " DevNet " with its blanks,
  // while the endpoint comes from the normalised name.
  ASSERT_EQ(init("k", " DevNet ").value(), Json(nullptr));
  EXPECT_EQ(session::database_path(), db_file().string());
  EXPECT_EQ(session::get_rpc_url(), "https://api.devnet.solana.com");
  EXPECT_FALSE(session::get_db_conn());  // creating does not unseal
  EXPECT_EQ(config_rows("k"), (std::vector<std::pair<std::string, std::string>>{
                                  {"cluster", " DevNet "}, {"rpc_url", "https://api.devnet.solana.com"}}));

  // After logging out, unseal reads the endpoint back from the file's rpc_url row and hands on a
  // connection at schema version 3 with foreign keys on.
  session::logout();
  ASSERT_EQ(unseal("k").value(), Json(nullptr));
  EXPECT_EQ(session::database_path(), db_file().string());
  EXPECT_EQ(session::get_rpc_url(), "https://api.devnet.solana.com");
  auto conn = session::get_db_conn();
  ASSERT_TRUE(conn);
  EXPECT_EQ(schema::user_version(**conn).value(), 3);
  auto fk = (*conn)->query("PRAGMA foreign_keys").value();
  EXPECT_EQ(fk.next().value()->get_int64(0).value(), 1);
}

TEST_F(LoginTest, CreatingTwiceKeepsOneRowPerSetting) {
  set_db_path(db_file().string());
  ASSERT_TRUE(init("k", "devnet"));
  // The second creation finds the file and updates it in place, leaving one row per key with the
  // newer values.
  ASSERT_TRUE(init("k", "MAINNET"));
  EXPECT_EQ(config_rows("k"), (std::vector<std::pair<std::string, std::string>>{
                                  {"cluster", "MAINNET"}, {"rpc_url", "https://api.mainnet-beta.solana.com"}}));
  EXPECT_EQ(session::get_rpc_url(), "https://api.mainnet-beta.solana.com");
}

TEST_F(LoginTest, CreatingKeepsAnEarlierUnsealedConnection) {
  TempDb earlier;
  earlier.use_in_session();
  session::set_rpc_url("http://earlier");
  set_db_path(db_file().string());
  // Creating sets only the path and endpoint, so the connection unsealed earlier stays while the
  // endpoint moves to the testnet one.
  ASSERT_TRUE(init("k", "testnet"));
  EXPECT_EQ(session::get_db_conn().value(), earlier.conn());
  EXPECT_EQ(session::get_rpc_url(), "https://api.testnet.solana.com");
  EXPECT_EQ(session::database_path(), db_file().string());
}

// Failures before any session change leave path, endpoint and connection as they were.
TEST_F(LoginTest, FailuresLeaveTheSessionAlone) {
  // A file created with key "k" and a newer one at version 7.
  set_db_path(db_file().string());
  // The wrong-key case reuses this file; newer.db is stamped user_version 7, above the supported
  // 3.
  ASSERT_TRUE(init("k", "devnet"));
  const auto newer = dir_.path() / "newer.db";
  {
    // The braces close this connection before the commands open the file.
    auto conn = halvek::testing::open_with_schema(newer, "k");
    ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = 7;"));
  }

  TempDb earlier;
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string key;
    std::string text;
  };
  // Each case fails at a different step: the wrong key surfaces in migration, then a newer schema,
  // an unopenable path, and the empty key refused before the file is touched.
  const std::vector<Case> cases = {
      {"wrong key", db_file(), "not-k", "Unseal failure: migration error: SQLite failure: `file is not a database`"},
      {"newer file", newer, "k",
       "Unseal failure: migration error: SQLite failure: `database schema version 7 is newer than app supports (3)`"},
      {"missing directory", dir_.path() / "no" / "such.db", "k",
       "Unseal failure: failed to get connection: SQLite failure: `unable to open database file`"},
      {"empty key", dir_.path() / "empty-key.db", "",
       "Unseal failure: failed to open encrypted db: encryption key must not be empty"},
  };
  for (const auto& c : cases) {
    session::logout();
    // The session is reset to the same earlier state before every case, and each command then runs
    // against it in turn.
    earlier.use_in_session();
    session::set_rpc_url("http://earlier");
    session::set_authenticated("/earlier.db");
    set_db_path(c.path.string());
    for (const bool creating : {false, true}) {
      const auto answer = creating ? init(c.key, "mainnet") : unseal(c.key);
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), c.text) << c.name << (creating ? " (create)" : " (unseal)");
      EXPECT_EQ(session::get_db_conn().value(), earlier.conn()) << c.name;
      EXPECT_EQ(session::get_rpc_url(), "http://earlier") << c.name;
      EXPECT_EQ(session::database_path(), "/earlier.db") << c.name;
    }
  }
  // The empty key is refused before any file is made, so neither command leaves empty-key.db
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "empty-key.db"));
}

std::uint32_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Only the permission bits are compared; the file-type bits are masked off.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Sorted so the directory's own order cannot affect comparisons.
  std::sort(out.begin(), out.end());
  return out;
}

// Through a link that leads to no file yet, both commands make the file where the link points,
// private as a plain path's; nothing else stays beside it.
TEST_F(LoginTest, AFileMadeThroughALinkIsPrivate) {
  // Each command is tried in a folder of its own; the relative target data/real.db resolves
  // against the link's folder.
  for (const bool creating : {true, false}) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    const auto link = dir.path() / "wallet.db";
    std::filesystem::create_symlink("data/real.db", link);
    set_db_path(link.string());
    ASSERT_TRUE(creating ? init("k", "devnet") : unseal("k"));
    session::logout();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The link stays a link, the real file gets mode 0600, and no journal or temporary file
    // remains in data.
    EXPECT_EQ(mode_of(dir.path() / "data/real.db"), 0600u) << (creating ? "create" : "unseal");
    EXPECT_EQ(names_in(dir.path() / "data"), std::vector<std::string>{"real.db"});
    // A later unseal through the link reads version 3, so the file made there is a whole database.
    ASSERT_TRUE(unseal("k"));
    EXPECT_EQ(schema::user_version(*session::get_db_conn().value()).value(), 3);
  }
}

// An empty file (left by another program) is no database yet: it is replaced by a whole one.
TEST_F(LoginTest, CreatingOverAnEmptyFileMakesAWholePrivateDatabase) {
  { std::ofstream(db_file()) << ""; }
  // The looser 0644 shows the result is a new file: it ends at 0600 with both settings and nothing
  // else in the folder.
  ASSERT_EQ(::chmod(db_file().c_str(), 0644), 0);
  set_db_path(db_file().string());
  ASSERT_TRUE(init("k", "testnet"));
  EXPECT_EQ(config_rows("k"), (std::vector<std::pair<std::string, std::string>>{
                                  {"cluster", "testnet"}, {"rpc_url", "https://api.testnet.solana.com"}}));
  EXPECT_EQ(mode_of(db_file()), 0600u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallet.db"});
}

// A creation that fails on a full disk leaves nothing at the path and nothing beside it. The
// child process runs under a small file-size limit.
TEST_F(LoginTest, AFailedCreationLeavesNoFile) {
  set_db_path(db_file().string());
  const auto report = store_dir_.path() / "report.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child takes the file-size limit; with SIGXFSZ ignored, writes past 16 KiB fail with
  // an error instead of killing it.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Called directly: the command pool's threads did not come along into this process.
    auto answer = LoginManager::init_with_encryption_key(command_env(), *app_, util::SecretString("k"), "devnet");
    // The child cannot report through gtest, so it writes the answer text to a file the parent
    // reads; _exit skips the child's exit handlers.
    std::ofstream(report) << (answer ? std::string("ok") : answer.error().text());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(report);
  std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The failure lands in the schema step, and the empty folder shows the file built aside was
  // neither published nor left behind.
  EXPECT_EQ(answer.rfind("Unseal failure: migration error: ", 0), 0u) << answer;
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{});
  EXPECT_FALSE(session::database_path());
}

// A temporary file that a killed creation left beside the target goes with the next creation.
TEST_F(LoginTest, CreationRemovesWhatAKilledCreationLeft) {
  { std::ofstream(dir_.path() / ".wallet.db.Xy12Zw") << "half"; }
  { std::ofstream(dir_.path() / ".wallet.db.Xy12Zw-journal") << "half"; }
  set_db_path(db_file().string());
  // The two dot-prefixed files stand for what a killed creation left; after a good creation only
  // wallet.db remains.
  ASSERT_TRUE(init("k", "devnet"));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallet.db"});
}

// And with the next unseal, when no creation comes after the kill; a file of another naming or
// one a live creation holds stays.
TEST_F(LoginTest, UnsealRemovesWhatAKilledCreationLeft) {
  set_db_path(db_file().string());
  // The file is created first, so the unseal opens it in place and only the unseal can clear what
  // is planted next.
  ASSERT_TRUE(init("k", "devnet"));
  { std::ofstream(dir_.path() / ".wallet.db.Xy12Zw") << "half"; }
  { std::ofstream(dir_.path() / ".wallet.db.Xy12Zw-journal") << "half"; }
  { std::ofstream(dir_.path() / ".wallet.db.bak") << "mine"; }
  // A TempBeside made now stands for a creation still running; its file must survive, as must
  // .wallet.db.bak, whose naming differs.
  auto live = util::TempBeside::make(db_file()).value();
  ASSERT_TRUE(unseal("k"));
  std::vector<std::string> kept{".wallet.db.bak", std::filesystem::path(live.path()).filename().string(), "wallet.db"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir_.path()), kept);
}

TEST_F(LoginTest, InvalidClusterLeavesTheFileUntouched) {
  set_db_path(db_file().string());
  // The error shows " Moon " normalised to 'moon', and the bad cluster stops init before any file
  // is opened.
  EXPECT_EQ(init("k", " Moon ").error(), "Unseal failure: invalid cluster 'moon', expected mainnet|testnet|devnet");
  EXPECT_FALSE(std::filesystem::exists(db_file()));
  // The cluster is checked before the key.
  EXPECT_EQ(init("", "moon").error(), "Unseal failure: invalid cluster 'moon', expected mainnet|testnet|devnet");
  EXPECT_FALSE(session::get_rpc_url());
}

TEST_F(LoginTest, UnsealWithoutRpcUrlKeepsTheEarlierEndpoint) {
  TempDb db("k");
  // TempDb has the schema but no rpc_url row; closing it frees the file for unseal.
  db.close();
  set_db_path(db.path().string());
  session::set_rpc_url("http://earlier");
  ASSERT_TRUE(unseal("k"));
  // With no stored row the endpoint set beforehand stays; after a logout there is no endpoint at
  // all.
  EXPECT_EQ(session::get_rpc_url(), "http://earlier");
  EXPECT_TRUE(session::get_db_conn());

  session::logout();
  ASSERT_TRUE(unseal("k"));
  EXPECT_FALSE(session::get_rpc_url());
}

TEST_F(LoginTest, UnsealingAMissingFileCreatesItAtTheLatestVersion) {
  set_db_path(db_file().string());
  // Unsealing a missing file creates it under this key at version 3; a later unseal with another
  // key fails in migration because the pages cannot be read.
  ASSERT_TRUE(unseal("fresh"));
  EXPECT_EQ(schema::user_version(*session::get_db_conn().value()).value(), 3);
  session::logout();
  EXPECT_EQ(unseal("other").error(), "Unseal failure: migration error: SQLite failure: `file is not a database`");
}

// A failure while reading the endpoint comes after the path was set and before the hand-over.
TEST_F(LoginTest, EndpointDecodeFailureSetsOnlyThePath) {
  TempDb db("k");
  // The config table is rebuilt without a NOT NULL rule so a NULL rpc_url can be stored, which the
  // endpoint reader then fails to decode.
  ASSERT_TRUE(
      db.conn()->execute_batch("DROP TABLE config; CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT);"
                               "INSERT INTO config VALUES ('rpc_url', NULL);"));
  db.close();
  set_db_path(db.path().string());
  session::set_rpc_url("http://earlier");
  EXPECT_EQ(unseal("k").error(), "Unseal failure: rpc decode error: Null value");
  EXPECT_EQ(session::database_path(), db.path().string());
  EXPECT_EQ(session::get_rpc_url(), "http://earlier");
  // Without the hand-over the session keeps no connection, though the path was already set.
  EXPECT_FALSE(session::get_db_conn());
}

TEST_F(LoginTest, StoredEndpointIsUsedExactlyAsStored) {
  TempDb db("k");
  // Blanks around a local address stay as given: unlike the cluster name, the stored endpoint is
  // never trimmed.
  ASSERT_TRUE(db.conn()->execute("INSERT INTO config VALUES ('rpc_url', ?1)", {" http://127.0.0.1:8899/x "}));
  db.close();
  set_db_path(db.path().string());
  ASSERT_TRUE(unseal("k"));
  EXPECT_EQ(session::get_rpc_url(), " http://127.0.0.1:8899/x ");
}

TEST_F(LoginTest, ArgumentErrorsComeWithoutThePrefix) {
  // Argument failures come from ctx.args before any login step, so their text has no "Unseal
  // failure: " prefix.
  EXPECT_EQ(invoke(kInit, Json::object(), app_).answer.error(),
            "invalid args `encryptionKey` for command `db_init_with_encryption_key_cmd`: command "
            "db_init_with_encryption_key_cmd missing required key encryptionKey");
  auto answer = invoke(kUnseal, Json{{"encryptionKey", 5}}, app_).answer;
  ASSERT_FALSE(answer);
  // A number where text is expected fails the same way; only the start of the message is fixed
  // here.
  EXPECT_EQ(answer.error().rfind("invalid args `encryptionKey` for command `unseal_database_with_encryption_key`: ", 0),
            0u);
}

}  // namespace
}  // namespace halvek::auth
