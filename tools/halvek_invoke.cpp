// Runs the real command table without a window, for tests.
// Input: one JSON object per line, {"cmd": NAME, "args": {...}}.
// Output: one line per emitted event, {"event": NAME, "payload": ...}, then the answer,
// {"ok": VALUE} or {"err": TEXT}. The next line is read only after the answer.
// Test options: --swap-host URL sends the swap and quote commands to that origin (scheme, host
// and port) instead of the build's; --ca-file PATH makes every HTTPS request trust only that CA;
// --fee-receiver ADDRESS pays the SOL transfer's provider fee to that address instead of the build's;
// --confirm-deadline-ms N gives up waiting for a sent transaction's confirmation after N ms instead of 180 s.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "platform/http/client.hpp"
#include "platform/json/writer.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/store/store.hpp"
#include "platform/util/secret.hpp"

namespace {

using halvek::Json;

std::mutex g_out;
// stdout's buffer: answers carrying a secret pass through it, so it is wiped after each answer.
char g_out_buffer[1 << 16];

// Request lines from stdin, read in blocks of our own: every byte read is wiped once its line
// has been handled, and a growing buffer wipes the block it leaves.
class LineReader {
 public:
  ~LineReader() { wipe_all(); }
  // The next line without its newline, valid until the next call; none at the end of input.
  std::optional<std::string_view> next() {
    wipe_consumed();
    // How much of the pending text is known to hold no newline.
    std::size_t seen = 0;
    for (;;) {
      const std::string_view pending(buf_.data() + start_, end_ - start_);
      if (auto nl = pending.find('\n', seen); nl != std::string_view::npos) {
        consumed_ = start_ + nl + 1;
        return pending.substr(0, nl);
      }
      if (eof_) {
        if (pending.empty()) return std::nullopt;
        consumed_ = end_;
        return pending;
      }
      seen = pending.size();
      fill();
    }
  }

 private:
  void wipe_consumed() {
    halvek::util::secure_wipe(buf_.data() + start_, consumed_ - start_);
    start_ = consumed_;
    if (start_ == end_) start_ = end_ = consumed_ = 0;
  }
  void fill() {
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      halvek::util::secure_wipe(buf_.data() + (end_ - start_), start_);
      end_ -= start_;
      consumed_ -= start_;
      start_ = 0;
    }
    if (end_ == buf_.size()) {
      std::vector<char> bigger(buf_.size() * 2);
      std::memcpy(bigger.data(), buf_.data(), end_);
      wipe_all();
      buf_.swap(bigger);
    }
    const ssize_t n = ::read(STDIN_FILENO, buf_.data() + end_, buf_.size() - end_);
    if (n > 0)
      end_ += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      eof_ = true;
  }
  void wipe_all() { halvek::util::secure_wipe(buf_.data(), buf_.size()); }

  std::vector<char> buf_ = std::vector<char>(1 << 16);
  std::size_t start_ = 0, end_ = 0, consumed_ = 0;
  bool eof_ = false;
};

void print_text(const std::string& text) {
  std::lock_guard lock(g_out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_line(const Json& line) { print_text(halvek::json::dump(line)); }

class DriverApp final : public halvek::AppHandle {
 public:
  explicit DriverApp(std::filesystem::path store_dir) : stores_(std::move(store_dir)) {}
  void emit(std::string_view event, const Json& payload) override {
    Json line = Json::object();
    line["event"] = std::string(event);
    line["payload"] = payload;
    print_line(line);
  }
  std::expected<std::shared_ptr<halvek::store::Store>, std::string> store(const std::string& name) override {
    return stores_.open(name);
  }

 private:
  halvek::store::StoreRegistry stores_;
};

// The answer's text, block by block to stdout, by unlocked calls under g_out.
class StdoutSink final : public halvek::json::TextSink {
 public:
  void write(std::string_view text) override {
    fwrite_unlocked(text.data(), 1, text.size(), stdout);
    written += text.size();
  }
  std::size_t written = 0;
};

// An answer whose text reaches this size gives the memory its value used back to the system.
constexpr std::size_t kLargeAnswer = std::size_t{4} << 20;

// The answer's line, written from the value itself straight to the output (the text of
// halvek::json::dump): no copy inside a line object, and no text of a large answer in memory.
// Then the value is wiped and freed; after a large one the heap's free pages go back.
void print_answer(halvek::Answer answer) {
  if (!answer) {
    print_text("{\"err\":" + halvek::json::dump(Json(answer.error())) + "}");
    halvek::wipe_texts(answer);
    return;
  }
  StdoutSink sink;
  {
    std::lock_guard lock(g_out);
    std::fputs("{\"ok\":", stdout);
    halvek::json::write(*answer, sink);
    std::fputs("}\n", stdout);
    std::fflush(stdout);
    halvek::util::secure_wipe(g_out_buffer, sizeof g_out_buffer);
  }
  halvek::wipe_texts(answer);
  answer = Json(nullptr);
  if (sink.written >= kLargeAnswer) malloc_trim(0);
}

int usage() {
  std::fprintf(stderr,
               "usage: halvek-invoke [--store DIR] [--swap-host URL] [--ca-file PATH] [--fee-receiver ADDRESS] "
               "[--confirm-deadline-ms N]\n");
  return 2;
}

// Points the swap and quote commands at `origin`.
void use_swap_host(halvek::Hosts& hosts, std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  hosts.ultra.base = origin + "/ultra/v1";
  hosts.quote.url = origin;
  hosts.quote.url += halvek::jupiter::kQuotePath;
}

// The request's own keys must not repeat; a repeat inside "args" is the argument reader's to
// refuse, from the text it came in.
std::optional<halvek::Invocation> read_request(std::string_view line) {
  auto members = halvek::json::unique_members(line);
  if (!members) return std::nullopt;
  halvek::Invocation inv;
  inv.args = Json::object();
  bool named = false;
  for (const auto& m : *members) {
    if (m.key == "cmd") {
      auto name = halvek::json::parse(m.text);
      if (!name || !name->is_string()) return std::nullopt;
      inv.name = name->get<std::string>();
      named = true;
    } else if (m.key == "args") {
      if (!halvek::set_args_text(inv, m.text)) return std::nullopt;
    }
  }
  if (!named) return std::nullopt;
  return inv;
}

}  // namespace

int main(int argc, char** argv) {
  // Keys and phrases pass through this process: no core file, no reading of its memory.
  halvek::util::forbid_core_dumps();
  // Before any thread: the database engine's freed memory is wiped from its first allocation on.
  halvek::sqlite::initialize_engine();
  // glibc would keep an arena per busy thread, each holding on to the peak of large answers.
  mallopt(M_ARENA_MAX, 2);
  // A large answer allocates tens of thousands of small blocks and frees them all; a heap trimmed
  // after each one grew back page by page on the next.
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  // A pipe's own block size would cut a large answer into thousands of writes; every line is
  // still flushed as soon as it is complete.
  std::setvbuf(stdout, g_out_buffer, _IOFBF, sizeof g_out_buffer);
  // A write past the file-size limit then fails with the engine's error instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  std::filesystem::path store_dir = halvek::store::default_directory("com.halvek");
  halvek::Hosts hosts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) {
      store_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--swap-host") == 0 && i + 1 < argc) {
      const std::string origin = argv[++i];
      if (!origin.starts_with("https://") && !origin.starts_with("http://")) return usage();
      use_swap_host(hosts, origin);
    } else if (std::strcmp(argv[i], "--fee-receiver") == 0 && i + 1 < argc) {
      hosts.transfer.fee_receiver = argv[++i];
    } else if (std::strcmp(argv[i], "--ca-file") == 0 && i + 1 < argc) {
      halvek::http::set_process_ca_file(argv[++i]);
    } else if (std::strcmp(argv[i], "--confirm-deadline-ms") == 0 && i + 1 < argc) {
      const std::string_view text = argv[++i];
      std::uint32_t ms = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
      if (ec != std::errc{} || end != text.data() + text.size()) return usage();
      halvek::solana::set_process_confirm_deadline(std::chrono::milliseconds(ms));
      hosts.transfer.client.confirm_deadline = std::chrono::milliseconds(ms);
    } else {
      return usage();
    }
  }
  halvek::set_hosts(std::move(hosts));
  auto app = std::make_shared<DriverApp>(store_dir);

  LineReader input;
  while (auto next = input.next()) {
    const std::string_view line = *next;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto request = read_request(line);
    if (!request) {
      print_answer(std::unexpected(std::string("request must be a JSON object with a string \"cmd\"")));
      continue;
    }
    halvek::Invocation inv = std::move(*request);
    inv.app = app;
    auto done = std::make_shared<std::promise<halvek::Answer>>();
    auto answered = done->get_future();
    inv.respond = [done](halvek::Answer a) { done->set_value(std::move(a)); };
    const std::string name = inv.name;
    if (!halvek::handle_invocation(std::move(inv))) {
      print_answer(std::unexpected(halvek::command_not_found(name)));
      continue;
    }
    print_answer(answered.get());
  }
  std::fflush(stdout);
  // Commands still running on the pools are abandoned with the process.
  std::_Exit(0);
}
