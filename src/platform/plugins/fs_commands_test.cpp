#include "platform/plugins/fs_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/recording_app.hpp"

namespace halvek::plugins {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.path());
    fs::create_directories(root_ / "Downloads");
    fs::create_directories(root_ / "outside");
    fs::create_symlink(root_ / "outside/target.txt", root_ / "Downloads/dangling");
  }
  Answer run(std::string_view command, Json args) { return run_fs_command(scope_, command, args); }
  std::string in(const char* name) { return (root_ / "Downloads" / name).string(); }

  testing::TempDir dir_;
  fs::path root_;
  PathScope scope_{fs::canonical(dir_.path()) / "Downloads"};
};

TEST_F(FsCommandsTest, TextAndBytesRoundTrip) {
  const std::string text = "{\"version\":1,\"cluster\":\"devnet\",\"note\":\"Grüße ✓\"}\n";
  ASSERT_EQ(run("write_text_file", {{"path", in("halvek.mints.json")}, {"contents", text}}), Json(nullptr));
  EXPECT_EQ(slurp(root_ / "Downloads/halvek.mints.json"), text);
  EXPECT_EQ(run("read_text_file", {{"path", in("halvek.mints.json")}}), Json(text));

  ASSERT_EQ(run("write_file", {{"path", in("b.bin")}, {"data", {0, 1, 127, 128, 255}}}), Json(nullptr));
  EXPECT_EQ(slurp(root_ / "Downloads/b.bin"), std::string("\x00\x01\x7f\x80\xff", 5));
  EXPECT_EQ(run("read_file", {{"path", in("b.bin")}}), Json::parse("[0,1,127,128,255]"));

  // Overwrites rather than appends.
  ASSERT_TRUE(run("write_text_file", {{"path", in("halvek.mints.json")}, {"contents", "x"}}));
  EXPECT_EQ(slurp(root_ / "Downloads/halvek.mints.json"), "x");
}

TEST_F(FsCommandsTest, RefusalsAndFailures) {
  std::ofstream(root_ / "Downloads/latin1.txt") << "caf\xe9";
  const std::string outside = (root_ / "outside/x.txt").string();
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"read_text_file", {{"path", outside}}, "path not allowed by the file-system scope: " + outside},
      {"write_text_file",
       {{"path", outside}, {"contents", "x"}},
       "path not allowed by the file-system scope: " + outside},
      {"write_file", {{"path", outside}, {"data", {1}}}, "path not allowed by the file-system scope: " + outside},
      {"write_text_file", {{"path", "x.txt"}, {"contents", "x"}}, "path must be absolute: x.txt"},
      {"write_text_file",
       {{"path", in("dangling")}, {"contents", "x"}},
       "cannot resolve path " + in("dangling") + ": dangling symbolic link"},
      {"read_text_file",
       {{"path", in("latin1.txt")}},
       "cannot read " + in("latin1.txt") + ": the file is not UTF-8 text"},
      {"read_text_file",
       {{"path", in("missing.txt")}},
       "cannot read " + in("missing.txt") + ": No such file or directory"},
      {"read_file", {{"path", (root_ / "Downloads/sub").string() + "/"}}, ""},
      {"write_file",
       {{"path", in("b.bin")}, {"data", {1, 256}}},
       "invalid args `data` for command `plugin:fs|write_file`: invalid value: integer `256`, expected u8"},
      {"write_file", {{"path", in("b.bin")}, {"data", "AAEC"}}, ""},
      {"write_text_file",
       {{"path", in("c.txt")}},
       "invalid args `contents` for command `plugin:fs|write_text_file`: command plugin:fs|write_text_file missing "
       "required key contents"},
      {"read_dir", {{"path", in("")}}, "file-system command `read_dir` is not supported"},
      {"mkdir", {{"path", in("new")}}, "file-system command `mkdir` is not supported"},
  };
  fs::create_directories(root_ / "Downloads/sub");
  for (const auto& c : cases) {
    auto answer = run(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.command;
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "outside/target.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Downloads/b.bin"));
}

}  // namespace
}  // namespace halvek::plugins
