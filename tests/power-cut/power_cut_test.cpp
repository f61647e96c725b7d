// Runs with commit_point_shim.so preloaded: after each answered write the disk is taken as a
// power cut at that moment would leave it, then opened as the next start would open it. Every
// answered write must be there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek {
namespace {
namespace fs = std::filesystem;

std::int64_t count(sqlite::Connection& conn, const std::string& sql) {
  auto rows = conn.query(sql).value();
  return rows.next().value()->get_int64(0).value();
}

// Box creations (a phrase each) answered one after the other, the disk taken as the cut left it
// after each answer; how many of them a reboot no longer finds.
int lost_after_cuts(const char* pragma) {
  constexpr int kWrites = 20;
  testing::TempDb db;
  if (*pragma != '\0') db.conn()->execute_batch(pragma).value();
  db.use_in_session();
  testing::TempDir cut, snapshots;
  EXPECT_EQ(::setenv("HALVEK_CUT_DIR", cut.path().c_str(), 1), 0);

  std::vector<std::string> ids;
  for (int i = 0; i < kWrites; ++i) {
    fs::remove(cut.path() / "db");
    fs::remove(cut.path() / "db-journal");
    auto answer =
        testing::invoke("wallet_box_create", Json{{"title", "box " + std::to_string(i)}, {"description", ""}}).answer;
    if (!answer) {
      ADD_FAILURE() << answer.error();
      return -1;
    }
    ids.push_back((*answer)["id"].get<std::string>());
    // What the disk holds the moment the answer went out.
    if (!fs::exists(cut.path() / "db")) {
      ADD_FAILURE() << "the shim saw no commit; is it preloaded?";
      return -1;
    }
    const fs::path snapshot = snapshots.path() / (std::to_string(i) + ".db");
    fs::copy_file(cut.path() / "db", snapshot);
    if (fs::exists(cut.path() / "db-journal")) fs::copy_file(cut.path() / "db-journal", snapshot.string() + "-journal");
  }
  ::unsetenv("HALVEK_CUT_DIR");

  int lost = 0;
  for (int i = 0; i < kWrites; ++i) {
    const fs::path snapshot = snapshots.path() / (std::to_string(i) + ".db");
    auto conn = sqlite::Connection::open(snapshot.string(), util::SecretString(db.key())).value();
    const bool kept = count(*conn, "SELECT COUNT(*) FROM boxes WHERE id = '" + ids[i] + "'") == 1 &&
                      count(*conn, "SELECT COUNT(*) FROM wallet_box_vault WHERE box_id = '" + ids[i] + "'") == 1;
    if (!kept) ++lost;
  }
  return lost;
}

TEST(PowerCut, EveryAnsweredWriteOutlivesACutAtItsCommit) {
  // As a connection opens the file: none lost.
  EXPECT_EQ(lost_after_cuts(""), 0);
}

// The same cut with the folder left unsynced after the journal's deletion loses every write, so
// the cut above is taken where it matters.
TEST(PowerCut, WithoutTheFolderSyncEveryWriteIsLost) { EXPECT_EQ(lost_after_cuts("PRAGMA synchronous = FULL;"), 20); }

}  // namespace
}  // namespace halvek
