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

}  // namespace
