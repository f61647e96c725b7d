/*
 * Starts the driver as a child process on two pipes, so a test can write request lines to its
 * stdin and read its stdout line by line. The constructor builds argv from the launcher, the
 * program, the store and the extra arguments, then forks and execs. send, line and answer work
 * over to_ and from_. kill or finish closes the input and reaps the child, and the destructor does
 * the same if the test did not.
 */
#include "support/driver_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace halvek::testing {

std::string driver_path() { return std::string(HALVEK_BINARY_DIR) + "/halvek-invoke"; }

DriverProcess::DriverProcess(const std::filesystem::path& store_dir, const Options& options) {
  int in[2];
  int out[2];
  // O_CLOEXEC drops the unused pipe ends at execv; dup2 onto 0 and 1 clears the flag on the copies
  // the driver keeps.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> args = options.launcher;
  args.push_back(options.program.empty() ? driver_path() : options.program.string());
  // With a launcher, the launcher's first word is both argv[0] and the program executed, and the
  // driver path becomes one of its arguments.
  const std::string driver = args.front();
  args.insert(args.end(), {"--store", store_dir.string()});
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before execv; the
  // child execs while this frame is still alive.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err_path = options.stderr_file.empty() ? "/dev/null" : options.stderr_file.string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) ::dup2(err, 2);
    for (const auto& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
    if (options.file_size_limit > 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(driver.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = ::fdopen(out[0], "r");
  // As large as the driver's own writes: a pipe's block size would read a large answer in
  // thousands of calls.
  if (from_ != nullptr) std::setvbuf(from_, nullptr, _IOFBF, std::size_t{1} << 16);
}

DriverProcess::~DriverProcess() {
  if (pid_ > 0) kill();
  if (to_ >= 0) ::close(to_);
  if (from_ != nullptr) std::fclose(from_);
}

void DriverProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const auto n = ::write(to_, text.data() + done, text.size() - done);
    // A write that fails or writes nothing, for example once the driver has exited, stops the send
    // and leaves the rest of the line unwritten.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> DriverProcess::line() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  const ssize_t got = ::getline(&buffer, &capacity, from_);
  std::optional<std::string> out;
  // getline returns -1 at the end of the stream or on error, which leaves out empty. The trailing
  // newline is stripped, so "{}\n" gives "{}".
  if (got > 0 || (got == 0 && buffer != nullptr)) {
    std::size_t n = static_cast<std::size_t>(got);
    if (n > 0 && buffer[n - 1] == '\n') --n;
    out.emplace(buffer, n);
  }
  std::free(buffer);
  return out;
}

std::optional<json::Json> DriverProcess::answer() {
  while (auto text = line()) {
    auto parsed = json::parse(*text);
    // Lines that do not parse as JSON, and objects that carry an "event" key, are skipped.
    if (parsed && !parsed->contains("event")) return *parsed;
  }
  return std::nullopt;
}

void DriverProcess::kill() {
  ::kill(pid_, SIGKILL);
  finish();
}

int DriverProcess::finish() {
  if (to_ >= 0) ::close(to_);
  to_ = -1;
  int status = 0;
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

json::Json request(const std::string& cmd, json::Json args) {
  return json::Json{{"cmd", cmd}, {"args", std::move(args)}};
}

std::string err_of(const std::optional<json::Json>& answer) {
  if (!answer) return "(no answer)";
  if (!answer->contains("err")) return "(ok) " + json::dump(*answer);
  return (*answer)["err"].get<std::string>();
}

void write_store(const std::filesystem::path& store_dir, const json::Json& db_path) {
  std::ofstream(store_dir / "store.json") << json::dump(json::Json{{"db_path", db_path}});
}

}  // namespace halvek::testing
