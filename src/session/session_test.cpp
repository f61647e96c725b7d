#include "session/session.hpp"

#include <gtest/gtest.h>

#include "platform/sqlite/sqlite.hpp"
#include "support/temp_db.hpp"

namespace halvek::session {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { logout(); }
  void TearDown() override { logout(); }
};

TEST_F(SessionTest, EmptySessionIsNotUnsealed) {
  auto conn = get_db_conn();
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().text(), "This App hasn't been unsealed yet. ??????");
  EXPECT_FALSE(get_rpc_url().has_value());
  EXPECT_EQ(rpc_client().url(), kDevnetUrl);
}

TEST_F(SessionTest, RpcUrlIsStoredAsPassedAndClearedByLogout) {
  EXPECT_EQ(set_rpc_url_cmd("   ").error(), "RPC URL must not be empty");
  EXPECT_FALSE(get_rpc_url().has_value());
  ASSERT_TRUE(set_rpc_url_cmd("  http://127.0.0.1:1/ ").has_value());
  EXPECT_EQ(get_rpc_url().value(), "  http://127.0.0.1:1/ ");
  EXPECT_EQ(rpc_client().url(), "  http://127.0.0.1:1/ ");
  set_authenticated("/tmp/x.db");
  logout();
  logout();
  EXPECT_FALSE(get_rpc_url().has_value());
  EXPECT_FALSE(database_path().has_value());
  EXPECT_EQ(rpc_client().url(), kDevnetUrl);
}

TEST_F(SessionTest, ConnectionFailsInTheCallersErrorTypeWithTheSessionText) {
  const std::string text = "This App hasn't been unsealed yet. ??????";
  auto as_text = connection();
  ASSERT_FALSE(as_text);
  EXPECT_EQ(as_text.error(), text);
  auto as_wallet = connection<WalletError>();
  ASSERT_FALSE(as_wallet);
  EXPECT_EQ(as_wallet.error().kind(), WalletError::Kind::Session);
  EXPECT_EQ(as_wallet.error().text(), text);
  auto converted = connection([](const SessionError& e) { return PoolError::internal(e.text()); });
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().kind(), PoolError::Kind::Internal);
  EXPECT_EQ(converted.error().text(), "Internal error: " + text);

  halvek::testing::TempDb db;
  db.use_in_session();
  auto held = connection<AccountError>();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->get(), db.conn().get());
}

std::shared_ptr<sqlite::Connection> open_again(const testing::TempDb& db) {
  auto conn = sqlite::Connection::open(db.path().string(), util::SecretString(db.key()));
  if (!conn) throw std::runtime_error(conn.error().text);
  return std::move(*conn);
}

// A command that began before a logout still reads through its connection (here: a statement
// part-way through its rows). Unsealing the same file again must not open a second connection,
// whose write would wait for that read and fail with "database is locked".
TEST_F(SessionTest, UnsealingAFileStillHeldTakesItsConnectionAgain) {
  testing::TempDb db;
  db.use_in_session();
  {
    auto in_flight = get_db_conn();
    ASSERT_TRUE(in_flight);
    auto rows = (*in_flight)->query("SELECT name FROM sqlite_master");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->next().value().has_value());

    logout();
    set_db_conn(open_again(db));
    auto now = get_db_conn();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->get(), in_flight->get());
    auto written = (*now)->execute("INSERT OR REPLACE INTO config (key, value) VALUES ('k', 'v')");
    EXPECT_TRUE(written) << written.error().text;
    logout();
  }

  // Once nothing holds the old one, an unseal keeps its own connection.
  db.close();
  auto fresh = open_again(db);
  set_db_conn(fresh);
  EXPECT_EQ(get_db_conn()->get(), fresh.get());

  // Another file has a connection of its own.
  testing::TempDb other;
  set_db_conn(other.conn());
  EXPECT_EQ(get_db_conn()->get(), other.conn().get());
}

}  // namespace
}  // namespace halvek::session
