// The windowless driver speaks one JSON line in, event lines and one answer line out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/recording_app.hpp"

namespace {

std::string run_driver(const std::string& input, const std::string& extra_args = "") {
  halvek::testing::TempDir dir;
  const auto in_path = dir.path() / "in.jsonl";
  std::ofstream(in_path) << input;
  const std::string cmd = std::string(HALVEK_BINARY_DIR) + "/halvek-invoke --store " + dir.path().string() + " " +
                          extra_args + " < " + in_path.string() + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(InvokeDriver, AnswersEachLineInOrder) {
  EXPECT_EQ(run_driver("{\"cmd\":\"logout\"}\n{\"cmd\":\"config_get\"}\n"),
            "{\"ok\":null}\n"
            "{\"err\":\"invalid args `key` for command `config_get`: command config_get missing required key key\"}\n");
}

TEST(InvokeDriver, UnknownNamesAndBadLines) {
  EXPECT_EQ(run_driver("{\"cmd\":\"Logout\"}\n\nnot json\n{\"cmd\":\"logout\",\"args\":{}}\n"),
            "{\"err\":\"Command Logout not found\"}\n"
            "{\"err\":\"request must be a JSON object with a string \\\"cmd\\\"\"}\n"
            "{\"ok\":null}\n");
}

TEST(InvokeDriver, RepeatedKeysOfTheRequestAreRefusedThoseInsideArgsGoToTheReader) {
  const std::string request_error = R"({"err":"request must be a JSON object with a string \"cmd\""})";
  // A prepare input the reader takes whole; `%s` is where each case adds its keys.
  const std::string input =
      R"({"walletId":"w",%s"provider":"raydium_cpmm","pair":{"a":{"mint":"m1","decimals":9,"program":"classic"},)"
      R"("b":{"mint":"m2","decimals":6,"program":"classic"}},"amount_a":{"ui":1.0,"raw":1},)"
      R"("amount_b":{"ui":1.0,"raw":1},"safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true}})";
  auto prepare = [&](const std::string& extra) {
    std::string text = input;
    text.replace(text.find("%s"), 2, extra);
    return R"({"cmd":"pool_prepare","args":{"input":)" + text + "}}";
  };
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"cmd":"logout","cmd":"logout"})", request_error},
      {R"({"cmd":"config_get","args":{"key":"a"},"args":{"key":"b"}})", request_error},
      {R"({"cmd":"logout","args":{"x":1,"x":2}})", R"({"ok":null})"},
      {R"({"cmd":"config_get","args":{"key":"a","key":"b"}})",
       R"({"err":"invalid args `key` for command `config_get`: duplicate field `key`"})"},
      {R"({"cmd":"config_set","args":{"key":"k","value":{"n":{"a":1,"a":2}}}})",
       R"({"err":"invalid args `value` for command `config_set`: duplicate field `a`"})"},
      {R"({"cmd":"pool_prepare","args":{"input":{},"input":{}}})",
       R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `input`"})"},
      {prepare(R"("walletId":"w",)"), R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `walletId`"})"},
      {prepare(R"("tuning":{"compute_unit_limit":1,"compute_unit_limit":2},)"),
       R"({"err":"invalid args `input` for command `pool_prepare`: duplicate field `compute_unit_limit`"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_driver(c.line + "\n"), c.answer + "\n") << c.line;

  // A repeat the reader skips lets the body run: here it stops at the sealed database.
  const std::string out = run_driver(prepare(R"("note":{"x":1,"x":2},"note":2,)") + "\n");
  EXPECT_TRUE(out.starts_with(R"({"event":"pool-prepare-progress","payload":"starting"})"
                              "\n{\"err\":\"This App hasn't been unsealed yet.")) << out;
}

}  // namespace
