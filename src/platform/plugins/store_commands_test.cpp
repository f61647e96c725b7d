/*
 * Drives run_store_command with JSON argument texts against a StoreRegistry in a temporary
 * directory. One test checks that the page's commands and the application handle work on the same
 * open store. One walks through every command in order and compares the answers as parsed JSON.
 * One checks the exact refusal texts. SharedStoreApp is an AppHandle whose store() opens names in
 * the registry it was given.
 */
#include "platform/plugins/store_commands.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"

namespace halvek::plugins {
namespace {

// The application handle as the shell builds it: its store files are the plug-in's registry.
class SharedStoreApp final : public AppHandle {
 public:
  explicit SharedStoreApp(std::shared_ptr<store::StoreRegistry> stores) : stores_(std::move(stores)) {}
  void emit(std::string_view, const Json&) override {}
  // Opens through the same registry the commands use, which is what lets the first test see a
  // value the page set but never saved.
  std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string& name) override {
    return stores_->open(name);
  }

 private:
  std::shared_ptr<store::StoreRegistry> stores_;
};

Answer run(store::StoreRegistry& stores, std::string_view command, const char* args) {
  return run_store_command(stores, command, Json::parse(args));
}

// The set stays in memory: no file exists before save, yet the app handle reads the value. After
// save, a separate Store::open of the file reads it from disk.
TEST(StoreCommands, CoreReaderSeesAPageSetBeforeSave) {
  testing::TempDir dir;
  auto stores = std::make_shared<store::StoreRegistry>(dir.path());
  SharedStoreApp app(stores);

  // `load` answers null when opening set aside no damaged-file notice.
  ASSERT_EQ(run(*stores, "load", R"({"path":"store.json"})"), Json(nullptr));
  ASSERT_EQ(run(*stores, "set", R"({"path":"store.json","key":"db_path","value":"/home/u/w.db"})"), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "store.json"));
  EXPECT_EQ(app.store("store.json").value()->get("db_path"), Json("/home/u/w.db"));

  ASSERT_EQ(run(*stores, "save", R"({"path":"store.json"})"), Json(nullptr));
  EXPECT_EQ(store::Store::open(dir.path() / "store.json").value()->get("db_path"), Json("/home/u/w.db"));
}

// The steps build on each other. get_store answers null until `get` has opened s.json, then its
// name. A key set to null still counts for has and length. The reload after save brings the
// deleted key back, so length is 2 again. The reload after clear restores both keys before reset
// empties the store once more.
TEST(StoreCommands, AnswerTheShapesThePageReads) {
  testing::TempDir dir;
  store::StoreRegistry stores(dir.path());
  const struct {
    const char* command;
    const char* args;
    const char* answer;
  } steps[] = {
      {"get_store", R"({"path":"s.json"})", "null"},
      {"get", R"({"path":"s.json","key":"a"})", "null"},
      {"get_store", R"({"path":"s.json"})", R"("s.json")"},
      {"set", R"({"path":"s.json","key":"a","value":{"x":[1,2]}})", "null"},
      {"set", R"({"path":"s.json","key":"b","value":null})", "null"},
      {"get", R"({"path":"s.json","key":"a"})", R"({"x":[1,2]})"},
      {"has", R"({"path":"s.json","key":"b"})", "true"},
      {"has", R"({"path":"s.json","key":"c"})", "false"},
      {"keys", R"({"path":"s.json"})", R"(["a","b"])"},
      {"values", R"({"path":"s.json"})", R"([{"x":[1,2]},null])"},
      {"entries", R"({"path":"s.json"})", R"([["a",{"x":[1,2]}],["b",null]])"},
      {"length", R"({"path":"s.json"})", "2"},
      {"save", R"({"path":"s.json"})", "null"},
      {"delete", R"({"path":"s.json","key":"a"})", "true"},
      {"delete", R"({"path":"s.json","key":"a"})", "false"},
      {"reload", R"({"path":"s.json"})", "null"},
      {"length", R"({"path":"s.json"})", "2"},
      {"clear", R"({"path":"s.json"})", "null"},
      {"length", R"({"path":"s.json"})", "0"},
      {"reload", R"({"path":"s.json"})", "null"},
      {"reset", R"({"path":"s.json"})", "null"},
      {"keys", R"({"path":"s.json"})", "[]"},
  };
  // Answers are compared as parsed JSON, so spacing and key layout in the expected texts do not
  // matter.
  for (const auto& s : steps) {
    auto answer = run(stores, s.command, s.args);
    ASSERT_TRUE(answer) << s.command << " " << s.args << ": " << answer.error();
    EXPECT_EQ(*answer, Json::parse(s.answer)) << s.command << " " << s.args;
  }
}

// Missing keys are reported with the command name `plugin:store|<command>`. A path with a parent
// part or an absolute path is refused when the registry opens it. `frobnicate` gets past the path
// check and the open before it is found unsupported.
TEST(StoreCommands, RefuseBadArguments) {
  testing::TempDir dir;
  store::StoreRegistry stores(dir.path());
  const struct {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"get", R"({"key":"a"})",
       "invalid args `path` for command `plugin:store|get`: command plugin:store|get missing required key path"},
      {"get", R"({"path":"s.json"})",
       "invalid args `key` for command `plugin:store|get`: command plugin:store|get missing required key key"},
      {"set", R"({"path":"s.json","key":"a"})",
       "invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value"},
      {"load", R"({"path":"../store.json"})", "invalid store name"},
      {"load", R"({"path":"/tmp/store.json"})", "invalid store name"},
      {"frobnicate", R"({"path":"s.json"})", "store command `frobnicate` is not supported"},
  };
  for (const auto& c : cases) {
    auto answer = run(stores, c.command, c.args);
    // ASSERT guards the error() call below, which would be invalid on a success.
    ASSERT_FALSE(answer) << c.command << " " << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
}  // namespace halvek::plugins
