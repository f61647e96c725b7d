#pragma once
// One build/halvek-invoke process on pipes: request lines in, event and answer lines out, and
// a SIGKILL at any moment.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::testing {

// The driver built beside the tests.
std::string driver_path();

class DriverProcess {
 public:
  struct Options {
    rlim_t file_size_limit = 0;         // > 0 caps the size of files it may write (RLIMIT_FSIZE)
    std::filesystem::path stderr_file;  // where its stderr goes; empty: /dev/null
    std::vector<std::string> extra_args;
    std::vector<std::string> env;       // NAME=VALUE added to its environment
    std::filesystem::path program;      // another driver; empty: driver_path()
    std::vector<std::string> launcher;  // a program (absolute path) and arguments that run the driver
  };

  explicit DriverProcess(const std::filesystem::path& store_dir) : DriverProcess(store_dir, Options{}) {}
  DriverProcess(const std::filesystem::path& store_dir, const Options& options);
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  void send(const std::string& line);
  void send(const json::Json& request) { send(json::dump(request)); }

  // The next line the driver prints; none once it has ended.
  std::optional<std::string> line();
  // The next answer line, skipping event lines.
  std::optional<json::Json> answer();
  // Sends one request and waits for its answer.
  std::optional<json::Json> call(const json::Json& request) {
    send(request);
    return answer();
  }

  void kill();
  pid_t pid() const { return pid_; }
  // Closes the driver's input and waits for it to end; the wait status.
  int finish();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
};

// {"cmd": cmd, "args": args}
json::Json request(const std::string& cmd, json::Json args = json::Json::object());
// The error text of an answer; "(ok) <answer>" for a success and "(no answer)" for none.
std::string err_of(const std::optional<json::Json>& answer);
// Points the driver's store at this database path.
void write_store(const std::filesystem::path& store_dir, const json::Json& db_path);

}  // namespace halvek::testing
