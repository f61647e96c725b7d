#include "platform/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/store/save_hook.hpp"
#include "support/recording_app.hpp"

namespace halvek::store {
namespace {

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
    auto store = Store::open(file).value();
    store->set("db_path", "/old.db");
    ASSERT_TRUE(store->save());
  }
  const std::string before = slurp(file);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    detail::set_before_rename_hook([] { ::_exit(42); });
    auto store = Store::open(file);
    if (!store) ::_exit(1);
    (*store)->set("db_path", "/new.db");
    (*store)->set("more", Json::array({1, 2, 3}));
    (void)(*store)->save();
    ::_exit(2);  // the hook did not run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);

  EXPECT_EQ(slurp(file), before);
  auto reopened = Store::open(file).value();
  EXPECT_EQ(reopened->get("db_path"), Json("/old.db"));
  // The temporary file the crash left behind does not stop the next save.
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
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(json::parse(slurp(file)).value(), Json::parse(R"({"k":"v"})"));
}

TEST(Store, RefusesFilesThatAreNotAnObject) {
  testing::TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"[1,2]", "store.json does not hold a JSON object"},
      {"{\"a\":", "store.json is not valid JSON: "},
      {"{\"a\":1,\"a\":2}", "store.json is not valid JSON: "},
  };
  for (const auto& [text, message] : cases) {
    std::ofstream(dir.path() / "store.json", std::ios::trunc) << text;
    auto store = Store::open(dir.path() / "store.json");
    ASSERT_FALSE(store) << text;
    EXPECT_EQ(store.error().rfind(message, 0), 0u) << store.error();
  }
}

TEST(StoreRegistry, RefusesNamesOutsideItsDirectory) {
  testing::TempDir dir;
  StoreRegistry stores(dir.path());
  for (const char* name : {"", ".", "..", "../store.json", "a/b.json", "/etc/passwd"}) {
    auto s = stores.open(name);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error(), "invalid store name");
  }
  EXPECT_EQ(stores.find("store.json"), nullptr);
  auto opened = stores.open("store.json").value();
  EXPECT_EQ(stores.find("store.json"), opened);
  EXPECT_EQ(stores.open("store.json").value(), opened);
}

}  // namespace
}  // namespace halvek::store
