// Runs the real command table without a window, for tests.
// Input: one JSON object per line, {"cmd": NAME, "args": {...}}.
// Output: one line per emitted event, {"event": NAME, "payload": ...}, then the answer,
// {"ok": VALUE} or {"err": TEXT}. The next line is read only after the answer.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "lib/command.hpp"
#include "platform/store/store.hpp"

namespace {

using halvek::Json;

std::mutex g_out;

void print_line(const Json& line) {
  std::lock_guard lock(g_out);
  std::string text = halvek::json::dump(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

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

Json answer_line(const halvek::Answer& answer) {
  Json line = Json::object();
  if (answer) line["ok"] = *answer;
  else line["err"] = answer.error();
  return line;
}

int usage() {
  std::fprintf(stderr, "usage: halvek-invoke [--store DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with the engine's error instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  std::filesystem::path store_dir = halvek::store::default_directory("com.halvek");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) store_dir = argv[++i];
    else return usage();
  }
  auto app = std::make_shared<DriverApp>(store_dir);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = halvek::json::parse(line);
    if (!request || !request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string()) {
      print_line(answer_line(std::unexpected(std::string("request must be a JSON object with a string \"cmd\""))));
      continue;
    }
    halvek::Invocation inv;
    inv.name = (*request)["cmd"].get<std::string>();
    inv.args = request->contains("args") ? (*request)["args"] : Json::object();
    inv.app = app;
    auto done = std::make_shared<std::promise<halvek::Answer>>();
    auto answered = done->get_future();
    inv.respond = [done](halvek::Answer a) { done->set_value(std::move(a)); };
    const std::string name = inv.name;
    if (!halvek::handle_invocation(std::move(inv))) {
      print_line(answer_line(std::unexpected(halvek::command_not_found(name))));
      continue;
    }
    print_line(answer_line(answered.get()));
  }
  std::fflush(stdout);
  // Commands still running on the pools are abandoned with the process.
  std::_Exit(0);
}
