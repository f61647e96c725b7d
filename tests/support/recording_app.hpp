#pragma once
// Test doubles at the command boundary: an application handle that records events and keeps
// its store files in a directory of the test's choosing, and a synchronous invoke.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/invoke/command.hpp"

namespace halvek::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingApp final : public AppHandle {
 public:
  // Called with every event any RecordingApp records (the unit tests hold them to the declared
  // surface, support/surface.hpp). Set before the tests run.
  using EventCheck = void (*)(std::string_view event, const Json& payload);
  static void check_events_with(EventCheck check);

  explicit RecordingApp(std::filesystem::path store_dir = std::filesystem::temp_directory_path());
  void emit(std::string_view event, const Json& payload) override;
  std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string& name) override;

  std::vector<RecordedEvent> events() const;
  // Payloads of one event name, in order.
  std::vector<Json> payloads(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  store::StoreRegistry stores_;
};

struct InvokeResult {
  bool handled = false;
  Answer answer;
  int answers = 0;  // how many times the responder was called
};

// Runs one invocation through the real table and waits for its answer (at most `timeout`).
InvokeResult invoke(std::string name, std::optional<Json> args, std::shared_ptr<AppHandle> app = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
InvokeResult invoke_in(std::span<const CommandSpec> table, std::string name, std::optional<Json> args,
                       std::shared_ptr<AppHandle> app = nullptr,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh empty directory under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvek::testing
