/*
 * Implements the recording application handle and the synchronous invoke used by command tests.
 * RecordingApp appends every emitted event under a mutex and opens stores through a registry
 * rooted at its directory. A single process-wide check function, when set, sees each event first.
 * invoke_in passes the invocation to the command table with a responder that signals a condition
 * variable, then blocks until the first answer arrives or the timeout ends.
 */
#include "support/recording_app.hpp"

#include <condition_variable>
#include <random>

#include "lib/command.hpp"
#include "platform/json/writer.hpp"

namespace halvek::testing {

namespace {
// Shared by every RecordingApp instance and read without a lock.
RecordingApp::EventCheck g_event_check = nullptr;
}  // namespace

void RecordingApp::check_events_with(EventCheck check) { g_event_check = check; }

RecordingApp::RecordingApp(std::filesystem::path store_dir) : stores_(std::move(store_dir)) {}

void RecordingApp::emit(std::string_view event, const Json& payload) {
  // The check runs before the event is recorded and outside the mutex.
  if (g_event_check != nullptr) g_event_check(event, payload);
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

std::expected<std::shared_ptr<store::Store>, std::string> RecordingApp::store(const std::string& name) {
  return stores_.open(name);
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it while commands keep emitting.
  return events_;
}

std::vector<Json> RecordingApp::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& e : events_)
    if (e.name == event) out.push_back(e.payload);
  return out;
}

void RecordingApp::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

InvokeResult invoke_in(std::span<const CommandSpec> table, std::string name, std::optional<Json> args,
                       std::shared_ptr<AppHandle> app, std::chrono::milliseconds timeout) {
  // Held through a shared_ptr that the responder also owns, so an answer that arrives after the
  // wait has timed out still writes into live state.
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    int answers = 0;
    Answer answer;
  };
  auto shared = std::make_shared<Shared>();
  if (!app) app = std::make_shared<RecordingApp>();
  Invocation inv{std::move(name), std::move(args), app, [shared](Answer a) {
                   // An answer written as text is read back as the page would read it.
                   if (a && json::is_written(*a)) {
                     auto read = json::parse(json::written_text(*a));
                     a = read ? Answer(std::move(*read)) : std::unexpected("answer text is not JSON: " + read.error());
                   }
                   std::lock_guard lock(shared->mutex);
                   // Only the first answer is kept. Later calls only raise the count, which a test
                   // can compare against 1.
                   if (shared->answers++ == 0) shared->answer = std::move(a);
                   shared->cv.notify_all();
                 }};
  InvokeResult result;
  result.handled = handle_invocation_in(table, std::move(inv));
  // An unhandled name returns at once with a default answer and zero answers.
  if (!result.handled) return result;
  std::unique_lock lock(shared->mutex);
  // The predicate covers an answer given before the wait starts, such as one sent from inside
  // handle_invocation_in, and it also absorbs spurious wakeups.
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->answers > 0; })) {
    result.answer = std::unexpected(std::string("<no answer within the test's timeout>"));
    return result;
  }
  result.answer = shared->answer;
  // The count reflects responder calls up to the moment of waking; later calls do not change the
  // result.
  result.answers = shared->answers;
  return result;
}

InvokeResult invoke(std::string name, std::optional<Json> args, std::shared_ptr<AppHandle> app,
                    std::chrono::milliseconds timeout) {
  return invoke_in(command_table(), std::move(name), std::move(args), std::move(app), timeout);
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    // create_directory returns true only when it made a new directory, so a name that already
    // exists is retried with another random number.
    auto candidate = std::filesystem::temp_directory_path() / ("halvek-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors during removal are ignored through the error_code overload, so the destructor does not
  // throw.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace halvek::testing
