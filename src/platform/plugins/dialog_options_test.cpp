/*
 * Tests the dialog argument parsers on valid input and on the exact error text for each kind of
 * malformed input. Also tests the case-insensitive extension patterns, where a dialog starts for
 * relative, missing, folder and existing-file default paths, the fallback folder for saves, and
 * the three shapes of the picked answer. Filesystem cases run against a temporary directory that
 * the test fills itself.
 */
#include "platform/plugins/dialog_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/recording_app.hpp"

namespace halvek::plugins {
namespace {

// The save case also checks that the leading dot of ".json" is removed, and the empty case checks
// that no filters and no title are the defaults.
TEST(DialogOptions, ReadsTheFileDialogsTheInterfaceShows) {
  auto open = parse_file_dialog_options("open", Json::parse(R"({"multiple":false,"directory":false,
                               "filters":[{"name":"SQLite","extensions":["db","sqlite","sqlite3"]}]})"));
  ASSERT_TRUE(open) << open.error();
  EXPECT_FALSE(open->multiple);
  EXPECT_FALSE(open->directory);
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].name, "SQLite");
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"db", "sqlite", "sqlite3"}));

  auto save =
      parse_file_dialog_options("save", Json::parse(R"({"title":"Export mints","defaultPath":"halvek.mints.json",
                               "filters":[{"name":"JSON","extensions":[".json"]}]})"));
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->title, "Export mints");
  EXPECT_EQ(save->default_path, "halvek.mints.json");
  EXPECT_EQ(save->filters[0].extensions, std::vector<std::string>{"json"});

  auto empty = parse_file_dialog_options("open", Json::object());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->filters.empty());
  EXPECT_FALSE(empty->title);
}

// Each expected error names the failing key and the command and includes the reader's own message.
// For filters, the message points to the field inside the entry, such as a missing name or an
// element of type integer.
TEST(DialogOptions, RefusesMalformedArguments) {
  const struct {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"open", R"({"multiple":"yes"})",
       "invalid args `multiple` for command `plugin:dialog|open`: invalid type: string, expected a boolean"},
      {"open", R"({"filters":{"name":"x"}})",
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: map, expected a sequence"},
      {"save", R"({"filters":[{"name":"JSON"}]})",
       "invalid args `filters` for command `plugin:dialog|save`: missing field `extensions`"},
      {"save", R"({"filters":["JSON"]})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: string, expected struct "
       "DialogFilter"},
      {"save", R"({"filters":[{"extensions":[]}]})",
       "invalid args `filters` for command `plugin:dialog|save`: missing field `name`"},
      {"save", R"({"filters":[{"name":1,"extensions":"json"}]})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: integer `1`, expected a string"},
      {"save", R"({"filters":[{"name":"JSON","extensions":"json"}]})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: string, expected a sequence"},
      {"save", R"({"filters":[{"name":"JSON","extensions":["json",7]}]})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: integer `7`, expected a string"},
      {"message", R"({"title":"x"})",
       "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required "
       "key message"},
      {"ask", R"({"message":"m","kind":"fatal"})",
       "invalid args `kind` for command `plugin:dialog|ask`: unknown variant, expected one of `info`, `warning`, "
       "`error`"},
  };
  for (const auto& c : cases) {
    const Json args = Json::parse(c.args);
    const std::string command = c.command;
    // Open and save go through the file dialog parser and the rest through the message parser.
    // Calling error() assumes every case fails.
    auto error = command == "open" || command == "save" ? parse_file_dialog_options(command, args).error()
                                                        : parse_message_options(command, args).error();
    EXPECT_EQ(error, c.error) << c.args;
  }
}

TEST(DialogOptions, ReadsMessageKinds) {
  auto m = parse_message_options("confirm", Json::parse(R"({"message":"Sure?","kind":"warning","okLabel":"Go"})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->message, "Sure?");
  EXPECT_EQ(m->kind, MessageKind::Warning);
  EXPECT_EQ(m->ok_label, "Go");
  EXPECT_FALSE(m->cancel_label);
  EXPECT_EQ(parse_message_options("message", Json::parse(R"({"message":"x"})"))->kind, MessageKind::Info);
}

// The digit in "sqlite3" is copied as it is, and the bracketed star in "a*" matches only a literal
// star.
TEST(DialogOptions, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(extension_pattern("db"), "*.[dD][bB]");
  EXPECT_EQ(extension_pattern("sqlite3"), "*.[sS][qQ][lL][iI][tT][eE]3");
  EXPECT_EQ(extension_pattern("*"), "*");
  EXPECT_EQ(extension_pattern("a*"), "*.[aA][*]");
}

// The temporary directory holds old.db but not none.db or new.db, so the open cases tell an
// existing file from a missing one.
TEST(DialogOptions, PlansWhereTheDialogStarts) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  std::ofstream(dir.path() / "old.db") << "";
  // Each row gives the default path, whether it is a save, and the expected folder, name and file.
  // A relative name is proposed only by save. The directory itself becomes the folder with no
  // name. A file path gives its parent as folder, plus the name for save or the file for open only
  // when the file exists. A path under a missing folder gives no folder at all.
  const struct {
    std::optional<std::string> default_path;
    bool save;
    std::optional<std::string> folder, name, file;
  } cases[] = {
      {std::nullopt, true, {}, {}, {}},       {"halvek.db", true, {}, "halvek.db", {}},
      {"halvek.db", false, {}, {}, {}},       {d, true, d, {}, {}},
      {d + "/new.db", true, d, "new.db", {}}, {d + "/old.db", false, d, {}, d + "/old.db"},
      {d + "/none.db", false, d, {}, {}},     {"/no/such/dir/x.db", true, {}, "x.db", {}},
  };
  for (const auto& c : cases) {
    auto s = plan_dialog_start(c.default_path, c.save);
    EXPECT_EQ(s.folder, c.folder) << c.default_path.value_or("-");
    EXPECT_EQ(s.name, c.name) << c.default_path.value_or("-");
    EXPECT_EQ(s.file, c.file) << c.default_path.value_or("-");
  }
}

// The documents folder is used only when it exists as a directory. A missing path, a plain file or
// an empty string all fall back to home.
TEST(DialogOptions, ASaveWithoutAFolderStartsInTheDocumentsElseTheHomeFolder) {
  testing::TempDir dir;
  const std::string documents = (dir.path() / "Documents").string();
  const std::string missing = (dir.path() / "gone").string();
  std::filesystem::create_directory(documents);
  std::ofstream(dir.path() / "file") << "";
  const std::string file = (dir.path() / "file").string();
  const std::string home = "/home/someone";
  // Never the store's hidden directory: without the documents folder, the home folder.
  const struct {
    std::optional<std::string> documents;
    std::string folder;
  } cases[] = {
      {documents, documents}, {std::nullopt, home}, {missing, home}, {file, home}, {"", home},
  };
  for (const auto& c : cases) EXPECT_EQ(save_dialog_folder(c.documents, home), c.folder) << c.documents.value_or("-");
}

// An empty list answers null whether or not multiple was asked for.
TEST(DialogOptions, AnswersNullOnePathOrAList) {
  EXPECT_EQ(picked_answer({}, false), Json(nullptr));
  EXPECT_EQ(picked_answer({}, true), Json(nullptr));
  EXPECT_EQ(picked_answer({"/a"}, false), Json("/a"));
  EXPECT_EQ(picked_answer({"/a", "/b"}, true), Json::parse(R"(["/a","/b"])"));
}

}  // namespace
}  // namespace halvek::plugins
