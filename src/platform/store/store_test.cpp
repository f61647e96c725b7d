/*
 * Tests Store's saving, opening and recovery on disk, and StoreRegistry's name checks. A crash
 * mid-save is simulated in a forked child, with the before-rename hook ending that process at
 * once. The tests assert that the old file survives intact and that leftover temporaries are swept
 * on open. They also assert that damaged files are renamed aside with a single notice, and that a
 * failed reload keeps what is in memory.
 */
#include "platform/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/store/save_hook.hpp"
#include "platform/util/temp_file.hpp"
#include "support/recording_app.hpp"

namespace halvek::store {
namespace {

// Reads the file byte for byte, so the comparisons below catch any change at all, formatting
// included.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Store, CrashBetweenWriteAndRenameKeepsTheOldFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "data" / "store.json";
  {
    // The first save also creates the missing "data" folder that the child's save will write into.
    auto store = Store::open(file).value();
    store->set("db_path", "/old.db");
    ASSERT_TRUE(store->save());
  }
  const std::string before = slurp(file);

  // The crash runs in a child so its _exit ends only that process. Exit 42 means the hook ran, 1
  // means open failed, and 2 means save returned without reaching the rename.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook is set only after the fork, so the parent's own saves later in this test never hit
    // it.
    detail::set_before_rename_hook([] { ::_exit(42); });
    auto store = Store::open(file);
    if (!store) ::_exit(1);
    (*store)->set("db_path", "/new.db");
    (*store)->set("more", Json::array({1, 2, 3}));
    (void)(*store)->save();
    ::_exit(2);  // the hook did not run
  }
  // The exit status is checked in steps, so a child killed by a signal or ending with another code
  // fails here rather than at the file checks.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);

  // An unchanged file shows the cut-short save wrote nothing through the target's name.
  EXPECT_EQ(slurp(file), before);
  auto reopened = Store::open(file).value();
  EXPECT_EQ(reopened->get("db_path"), Json("/old.db"));
  // The temporary file the crash left behind was removed, and does not stop the next save.
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "store.json");
  // A save after the crash must still succeed, and a fresh open must read the new value.
  reopened->set("db_path", "/next.db");
  ASSERT_TRUE(reopened->save());
  EXPECT_EQ(Store::open(file).value()->get("db_path"), Json("/next.db"));
}

TEST(Store, SaveMakesAPrivateDirectoryAndFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "com.halvek" / "store.json";
  auto store = Store::open(file).value();
  store->set("k", "v");
  ASSERT_TRUE(store->save());
  // Masking with 0777 drops the file-type bits from st_mode, leaving only the permission bits to
  // compare.
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The parsed JSON is compared rather than the text, so whitespace and key order in the written
  // file do not matter.
  EXPECT_EQ(json::parse(slurp(file)).value(), Json::parse(R"({"k":"v"})"));
}

// A damaged file is moved aside whole and a new store starts, with one notice saying so.
TEST(Store, SetsADamagedFileAsideAndStartsAnew) {
  // 5 << 20 is 5 MiB of 'x' inside an otherwise valid object, so size alone exceeds the 4 MiB
  // named in the reason.
  const std::string big = "{\"db_path\":\"" + std::string(5 << 20, 'x') + "\"}";
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  } cases[] = {
      {"missing brace", [](const auto& f) { std::ofstream(f) << R"({"db_path":"/a.db")"; },
       "store.json is not valid JSON: "},
      {"array", [](const auto& f) { std::ofstream(f) << "[1,2]"; }, "store.json does not hold a JSON object"},
      {"repeated key", [](const auto& f) { std::ofstream(f) << R"({"a":1,"a":2})"; }, "store.json is not valid JSON: "},
      {"too large", [&](const auto& f) { std::ofstream(f) << big; }, "store.json is larger than 4 MiB"},
      {"fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "store.json is not a regular file"},
      {"link to /dev/zero", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "store.json is not a regular file"},
      {"directory", [](const auto& f) { std::filesystem::create_directory(f); }, "store.json is not a regular file"},
  };
  // Each case gets its own TempDir, so the set-aside file of one case cannot show up in the next
  // one's listing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto file = dir.path() / "store.json";
    c.make(file);
    // lstat records the entry itself, so the symlink case sees the link and not /dev/zero. The
    // inode check below then shows that this very entry was renamed aside, not copied.
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);

    auto store = Store::open(file);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    auto notice = (*store)->take_notice();
    ASSERT_TRUE(notice);
    // rfind(reason, 0) == 0 is a prefix test. The JSON cases carry the parser's own detail after
    // the colon.
    EXPECT_EQ(notice->rfind(c.reason, 0), 0u) << *notice;
    // The notice is handed out once; a second take finds none.
    EXPECT_FALSE((*store)->take_notice());

    // The damaged file itself sits under the name the notice gives.
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) aside.push_back(e.path());
    // Exactly one entry means the new store has not yet written a file and the damaged one was
    // moved, not duplicated.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename().string().rfind("store.json.damaged-", 0), 0u);
    EXPECT_NE(
        notice->find("It was set aside as " + aside[0].filename().string() + " and a new, empty store was started."),
        std::string::npos)
        << *notice;
    struct stat after {};
    ASSERT_EQ(::lstat(aside[0].c_str(), &after), 0);
    // Same inode: the original entry was renamed, so its contents are kept whole.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The user goes on: the new store saves and opens again without a notice.
    (*store)->set("db_path", "/b.db");
    // The new store's save must succeed where the damaged entry stood, whether that was a FIFO, a
    // link or a directory.
    ASSERT_TRUE((*store)->save());
    auto reopened = Store::open(file).value();
    EXPECT_EQ(reopened->get("db_path"), Json("/b.db"));
    EXPECT_FALSE(reopened->take_notice());
  }
}

TEST(Store, ReloadOfADamagedFileFailsAndKeepsTheMemory) {
  testing::TempDir dir;
  const auto file = dir.path() / "store.json";
  auto store = Store::open(file).value();
  store->set("db_path", "/a.db");
  // The file is overwritten behind the open store's back with an object missing its closing brace.
  std::ofstream(file) << "{";
  auto reloaded = store->reload();
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error().rfind("store.json is not valid JSON: ", 0), 0u) << reloaded.error();
  // The failed reload leaves the in-memory value from set untouched.
  EXPECT_EQ(store->get("db_path"), Json("/a.db"));
}

// Temporary files of saves cut short are removed when the store opens; a live writer's stays.
TEST(Store, OpeningRemovesTemporariesThatNoWriterHolds) {
  testing::TempDir dir;
  const auto file = dir.path() / "store.json";
  // Both names have mkstemp's six alphanumeric characters after ".store.json." and no writer holds
  // them, so opening must remove them.
  for (const char* name : {".store.json.Ab12Cd", ".store.json.zzzzzz"}) std::ofstream(dir.path() / name) << "{";
  // Names that only look alike are not ours to remove.
  for (const char* name : {".store.json.toolong1", "store.json.Ab12Cd", ".other.json.Ab12Cd"})
    std::ofstream(dir.path() / name) << "{";
  // live holds its flock for the whole test, so opening must leave its file in place.
  auto live = util::TempBeside::make(file).value();

  ASSERT_TRUE(Store::open(file));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".store.json.toolong1", "store.json.Ab12Cd", ".other.json.Ab12Cd",
                                          std::filesystem::path(live.path()).filename().string()}));
}

TEST(StoreRegistry, RefusesNamesOutsideItsDirectory) {
  testing::TempDir dir;
  StoreRegistry stores(dir.path());
  // The empty name, the two dot names, a climb to the parent, a subfolder and an absolute path are
  // each refused.
  for (const char* name : {"", ".", "..", "../store.json", "a/b.json", "/etc/passwd"}) {
    auto s = stores.open(name);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error(), "invalid store name");
  }
  // find does not open; it answers null until a store of that name has been opened.
  EXPECT_EQ(stores.find("store.json"), nullptr);
  auto opened = stores.open("store.json").value();
  EXPECT_EQ(stores.find("store.json"), opened);
  // A second open of the same name hands back the same store object, not a new one.
  EXPECT_EQ(stores.open("store.json").value(), opened);
}

}  // namespace
}  // namespace halvek::store
