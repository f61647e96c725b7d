/*
 * Checks the bridge's standalone helpers: placeholder substitution in the injected script, the
 * navigation allow-list, and token generation.
 */
#include "platform/shell/bridge.hpp"

#include <gtest/gtest.h>

namespace {

using namespace halvek::shell;

TEST(BridgeScript, CarriesTheTokenAsAJsonString) {
  const std::string script = bridge_script("ab\"c");
  // The token's quote must come out escaped inside a JSON string literal, and no placeholder may
  // remain.
  EXPECT_NE(script.find(R"(const token = "ab\"c";)"), std::string::npos);
  EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
}

TEST(BridgeScript, SaysWhetherTheWindowIsDrawnInSoftware) {
  EXPECT_NE(bridge_script("t", true).find("softwareRendering: true,"), std::string::npos);
  EXPECT_NE(bridge_script("t", false).find("softwareRendering: false,"), std::string::npos);
  EXPECT_EQ(bridge_script("t").find("@SOFTWARE@"), std::string::npos);
}

TEST(Navigation, OnlyTheAppOriginAndEmptyFrames) {
  const std::pair<const char*, bool> cases[] = {
      {"halvek://localhost/", true},
      {"halvek://localhost/mints", true},
      {"halvek://localhost", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"halvek://localhostx/", false},
      {"halvek://other/", false},
      {"https://example.com/", false},
      {"http://localhost:5173/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
  };
  for (auto [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
}

TEST(Token, FreshAndLong) {
  const auto a = new_token(), b = new_token();
  // 32 random bytes give 64 hex characters; two different results show that each call draws fresh
  // bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
