/*
 * Runs the driver as one shell pipeline over a file of request lines and collects everything it
 * prints on stdout. run_driver_lines builds that input from JSON requests, one per line, and
 * splits the output back into parsed lines. Nothing is sent after the driver starts, so each call
 * is one complete run over a fixed batch.
 */
#include "support/driver_batch.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/driver_process.hpp"
#include "support/recording_app.hpp"

namespace halvek::testing {

std::string run_driver_once(const std::filesystem::path& store_dir, const std::string& input,
                            const std::string& extra_args) {
  TempDir dir;
  const auto in_path = dir.path() / "in.jsonl";
  std::ofstream(in_path) << input;
  const std::string cmd =
      driver_path() + " --store " + store_dir.string() + " " + extra_args + " < " + in_path.string() + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<json::Json> run_driver_lines(const std::filesystem::path& store_dir,
                                         const std::vector<json::Json>& requests, const std::string& extra_args) {
  std::string input;
  for (const auto& r : requests) input += json::dump(r) + "\n";
  const std::string out = run_driver_once(store_dir, input, extra_args);
  std::vector<json::Json> lines;
  std::size_t start = 0;
  // Only text ended by a newline is parsed, so a trailing fragment with no newline after it is
  // dropped.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    auto line = json::parse(std::string_view(out).substr(start, end - start));
    EXPECT_TRUE(line.has_value()) << out;
    if (line) lines.push_back(*line);
  }
  return lines;
}

}  // namespace halvek::testing
