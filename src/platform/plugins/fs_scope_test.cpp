/*
 * Tests PathScope and resolve_path on a temporary tree in which Downloads is a link to
 * real-downloads. Inside it are links that lead out, that dangle, or that lead back in from
 * outside, and next to it is a sibling folder whose name begins with Downloads. Each case gives a
 * path and either its expected resolved form or its exact refusal text, so the tests fix both
 * which paths pass and what the caller sees.
 */
#include "platform/plugins/fs_scope.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/recording_app.hpp"

namespace halvek::plugins {
namespace {
namespace fs = std::filesystem;

class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical, so that the expected strings match realpath's output.
    root_ = fs::canonical(dir_.path());
    fs::create_directories(root_ / "real-downloads/a/b");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "picked");
    fs::create_directories(root_ / "folder/sub");
    // A sibling whose name shares the Downloads prefix, used to show that matching needs a
    // following slash.
    fs::create_directories(root_ / "Downloads-evil");
    std::ofstream(root_ / "real-downloads/a/b/deep.txt") << "x";
    std::ofstream(root_ / "outside/secret.txt") << "s";
    std::ofstream(root_ / "picked/mints.json") << "{}";
    // The download directory is itself a link, as on desktops that move it elsewhere.
    fs::create_directory_symlink(root_ / "real-downloads", root_ / "Downloads");
    // escape leads from inside the download folder to outside; secret-link leads to a file
    // outside; dangling leads to a file outside that does not exist; inward-link leads from
    // outside to a file inside.
    fs::create_directory_symlink(root_ / "outside", root_ / "real-downloads/escape");
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "real-downloads/secret-link");
    fs::create_symlink(root_ / "outside/new.txt", root_ / "real-downloads/dangling");
    fs::create_symlink(root_ / "real-downloads/a/b/deep.txt", root_ / "outside/inward-link");
  }

  testing::TempDir dir_;
  fs::path root_;
};

TEST_F(FsScopeTest, AdmitsPickedPathsOnly) {
  PathScope scope;
  // The folder is stored resolved, so paths written through real-downloads are admitted as well.
  scope.allow_picked(root_ / "Downloads", true);  // a folder picked through a link: its target counts
  scope.allow_picked(root_ / "picked/mints.json", false);
  // The file does not exist yet; resolve_path keeps its last name unresolved, so the later check
  // of the same path matches it exactly.
  scope.allow_picked(root_ / "picked/new-export.json", false);  // a save dialog's new file
  scope.allow_picked(root_ / "folder", true);

  const std::string r = root_.string();
  const struct {
    std::string path;
    std::string resolved;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {r + "/Downloads/a/b/deep.txt", r + "/real-downloads/a/b/deep.txt", ""},
      {r + "/real-downloads/a/b/deep.txt", r + "/real-downloads/a/b/deep.txt", ""},
      {r + "/Downloads/not/yet/there.json", r + "/real-downloads/not/yet/there.json", ""},
      {r + "/Downloads//a/./b/deep.txt", r + "/real-downloads/a/b/deep.txt", ""},
      {r + "/outside/inward-link", r + "/real-downloads/a/b/deep.txt", ""},
      {r + "/picked/mints.json", r + "/picked/mints.json", ""},
      {r + "/picked/new-export.json", r + "/picked/new-export.json", ""},
      {r + "/folder/sub/any.txt", r + "/folder/sub/any.txt", ""},
      {r + "/folder", r + "/folder", ""},
      {r + "/Downloads/../outside/secret.txt", "",
       "path must not contain `..`: " + r + "/Downloads/../outside/secret.txt"},
      {r + "/Downloads/a/..", "", "path must not contain `..`: " + r + "/Downloads/a/.."},
      {r + "/Downloads/escape/secret.txt", "",
       "path not allowed by the file-system scope: " + r + "/Downloads/escape/secret.txt"},
      {r + "/Downloads/secret-link", "", "path not allowed by the file-system scope: " + r + "/Downloads/secret-link"},
      {r + "/Downloads/dangling", "", "cannot resolve path " + r + "/Downloads/dangling: dangling symbolic link"},
      {r + "/outside/secret.txt", "", "path not allowed by the file-system scope: " + r + "/outside/secret.txt"},
      {r + "/picked/other.json", "", "path not allowed by the file-system scope: " + r + "/picked/other.json"},
      {r + "/Downloads-evil/x.txt", "", "path not allowed by the file-system scope: " + r + "/Downloads-evil/x.txt"},
      {r + "/Downloads", r + "/real-downloads", ""},
      {r + "/real-downloads-evil/x.txt", "",
       "path not allowed by the file-system scope: " + r + "/real-downloads-evil/x.txt"},
      {r, "", "path not allowed by the file-system scope: " + r},
      {"Downloads/a/b/deep.txt", "", "path must be absolute: Downloads/a/b/deep.txt"},
      {"./deep.txt", "", "path must be absolute: ./deep.txt"},
      {"~/Downloads/x", "", "path must be absolute: ~/Downloads/x"},
      {"", "", "path must be absolute: "},
  };
  // Refused cases compare the whole error text; admitted cases compare the resolved path.
  for (const auto& c : cases) {
    auto got = scope.check(c.path);
    if (c.resolved.empty()) {
      ASSERT_FALSE(got) << c.path << " -> " << got->string();
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(got->string(), c.resolved);
    }
  }
}

// A new scope admits nothing until allow_picked adds to it.
TEST_F(FsScopeTest, PickedFilesCountOnlyOnceAdded) {
  PathScope scope;
  const std::string file = (root_ / "outside/secret.txt").string();
  EXPECT_FALSE(scope.check(file));
  // Nothing stands in the scope, not even the download folder or the home folder.
  EXPECT_FALSE(scope.check((root_ / "real-downloads/a/b/deep.txt").string()));
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    EXPECT_FALSE(scope.check(std::string(home) + "/.bashrc"));
  }
  // Picking the link stores the file it leads to, so secret.txt, in the link's own folder, stays
  // refused.
  scope.allow_picked(root_ / "outside/inward-link", false);  // picked through a link: the target counts
  EXPECT_FALSE(scope.check(file));
  EXPECT_TRUE(scope.check((root_ / "real-downloads/a/b/deep.txt").string()));
  scope.allow_picked(file, false);
  EXPECT_TRUE(scope.check(file));
  // A picked file is not a folder, so is_below is never tried and a path under it is refused.
  EXPECT_FALSE(scope.check((root_ / "outside/secret.txt/x").string()));  // a picked file is no folder
}

}  // namespace
}  // namespace halvek::plugins
