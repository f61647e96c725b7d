#include "session/session.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvek::session
