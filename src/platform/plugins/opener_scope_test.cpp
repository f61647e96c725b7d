/*
 * Checks the opener scope against URLs that must or must not open, the glob's backtracking, and
 * the path check on real paths of the machine running the tests.
 */
#include "platform/plugins/opener_scope.hpp"

#include <gtest/gtest.h>

namespace halvek::plugins {
namespace {

TEST(OpenerScope, OpensOnlyTheFourUrlKinds) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://explorer.example/tx/abc?cluster=devnet", true},
      {"http://localhost:8899", true},
      {"mailto:someone@example.org", true},
      {"tel:+4930123456", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"ftp://example.org/x", false},
      {"halvek://localhost/index.html", false},
      {" https://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = check_open_url(c.url);
    EXPECT_EQ(r.has_value(), c.allowed) << c.url;
    if (!c.allowed) {
      // A refusal must quote the URL exactly as given, after the fixed prefix.
      EXPECT_EQ(r.error(), std::string("url not allowed by the opener scope: ") + c.url);
    }
  }
}

TEST(OpenerScope, GlobStarMatchesAnyRun) {
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*c*e", "abcde"));
  EXPECT_TRUE(glob_match("a*c", "acbc"));
  EXPECT_FALSE(glob_match("a*c", "acb"));
  EXPECT_FALSE(glob_match("abc", "abcd"));
}

TEST(OpenerScope, RevealsOnlyExistingAbsolutePaths) {
  // Requires /tmp to exist. Lexical normalisation removes the `.` segment and keeps the trailing
  // slash.
  EXPECT_EQ(check_reveal_path("/tmp/./"), std::filesystem::path("/tmp/"));
  EXPECT_EQ(check_reveal_path("tmp").error(), "path must be absolute: tmp");
  EXPECT_EQ(check_reveal_path("/no/such/thing").error(), "no such file or folder: /no/such/thing");
}

}  // namespace
}  // namespace halvek::plugins
