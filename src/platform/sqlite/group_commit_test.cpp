#include "platform/sqlite/group_commit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>

#include "support/recording_app.hpp"

namespace halvek::sqlite {
namespace {

std::vector<std::string> keys(Connection& conn) {
  std::vector<std::string> out;
  auto rows = conn.query("SELECT k FROM t ORDER BY k");
  while (auto row = rows->next().value()) out.push_back(row->get_text(0).value());
  return out;
}

// A write that inserts (k, v); v none violates NOT NULL.
GroupCommit::Write insert(Connection& conn, std::string k, std::optional<int> v, bool& outcome, int& runs) {
  return [&conn, k = std::move(k), v, &outcome, &runs] {
    ++runs;
    outcome = conn.execute("INSERT INTO t (k, v) VALUES (?1, ?2)", {k, v}).has_value();
    return outcome;
  };
}

// Writes queued while a round runs go together in the next one; a failing write there rolls
// that round back and each write of it runs again alone, so the others still land.
TEST(GroupCommit, QueuedWritesShareACommitAndKeepTheirOwnOutcome) {
  struct Case {
    bool third_fails;
    std::vector<std::string> stored;
    int commits;
    int second_runs;
  };
  for (const Case& c : {Case{false, {"a", "b", "c"}, 2, 1}, Case{true, {"a", "b"}, 2, 2}}) {
    halvek::testing::TempDir dir;
    auto conn = Connection::open((dir.path() / "g.db").string(), util::SecretString("k")).value();
    ASSERT_TRUE(conn->execute("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL)"));
    int commits = 0;
    sqlite3_commit_hook(
        conn->handle(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);

    GroupCommit group(*conn);
    bool ok[3] = {false, false, false};
    int runs[3] = {0, 0, 0};
    std::promise<void> started, queued;
    auto first = std::async(std::launch::async, [&] {
      auto write = insert(*conn, "a", 1, ok[0], runs[0]);
      group.submit([&, write] {
        started.set_value();
        queued.get_future().wait();  // the other two are queued meanwhile
        return write();
      });
    });
    started.get_future().wait();  // a round is under way: the next submits only queue
    group.submit(insert(*conn, "b", 2, ok[1], runs[1]));
    group.submit(insert(*conn, "c", c.third_fails ? std::nullopt : std::optional<int>(3), ok[2], runs[2]));
    queued.set_value();
    first.get();

    EXPECT_EQ(keys(*conn), c.stored);
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_EQ(ok[2], !c.third_fails);
    EXPECT_EQ(commits, c.commits);
    EXPECT_EQ(runs[1], c.second_runs);
  }
}

}  // namespace
}  // namespace halvek::sqlite
