/*
 * Checks OperationFrame against a RecordingApp, which keeps every event the frame sends. The cases
 * cover run answering either the operation's value or its error text, and "error" being emitted
 * only for the operation's own error, never for a task that throws. They also cover stages
 * arriving in the order they were emitted, a throwing or absent application never failing the
 * command, and record payloads passing through unchanged.
 */
#include "platform/invoke/operation.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/recording_app.hpp"

namespace halvek {
namespace {

using testing::RecordingApp;
using Stages = std::vector<std::string>;

// A declared stage event: the recording app holds every event to the declared surface.
constexpr std::string_view kEvent = "mint-more-progress";

// An error value that is not a string, so run must reach its text() member; the expected "layer:
// gone" shows the prefix text() adds is kept.
struct LayerError {
  std::string message;
  std::string text() const { return "layer: " + message; }
};

// Reads every payload of kEvent as a string, so it only suits frames that emitted plain stages and
// no records.
Stages stages(const RecordingApp& app) {
  Stages out;
  for (const auto& p : app.payloads(kEvent)) out.push_back(p.get<std::string>());
  return out;
}

TEST(OperationFrame, RunAnswersTheOperationsValueOrTextAndMarksOnlyItsErrors) {
  struct Case {
    const char* name;
    std::function<std::expected<int, std::string>(const OperationFrame&)> body;
    std::expected<int, std::string> answer;
    Stages stages;
  };
  // In the throwing case the answer is the join's own text ("task failed: boom") with no stage,
  // because run returns before fail is reached when the task cannot be joined.
  const Case cases[] = {
      {"value",
       [](const OperationFrame& f) { return f.run([]() -> std::expected<int, std::string> { return 7; }); },
       7,
       {}},
      {"text error",
       [](const OperationFrame& f) {
         return f.run([]() -> std::expected<int, std::string> { return std::unexpected(std::string("refused")); });
       },
       std::unexpected(std::string("refused")),
       {"error"}},
      {"error value",
       [](const OperationFrame& f) {
         return f.run([]() -> std::expected<int, LayerError> { return std::unexpected(LayerError{"gone"}); });
       },
       std::unexpected(std::string("layer: gone")),
       {"error"}},
      {"task that throws",
       [](const OperationFrame& f) {
         return f.run([]() -> std::expected<int, std::string> { throw std::runtime_error("boom"); });
       },
       std::unexpected(std::string("task failed: boom")),
       {}},
  };
  // A fresh app per case, so each case's stage list holds only its own events.
  for (const auto& c : cases) {
    RecordingApp app;
    const OperationFrame frame(&app, kEvent);
    EXPECT_EQ(c.body(frame), c.answer) << c.name;
    EXPECT_EQ(stages(app), c.stages) << c.name;
  }
}

TEST(OperationFrame, RunsOperationsWithoutAValue) {
  RecordingApp app;
  const OperationFrame frame(&app, kEvent);
  int runs = 0;
  // The void path: run answers an empty success and still runs the operation, counted in `runs`.
  auto done = frame.run([&runs]() -> std::expected<void, std::string> {
    ++runs;
    return {};
  });
  EXPECT_TRUE(done);
  auto refused = frame.run([]() -> std::expected<void, std::string> { return std::unexpected(std::string("no")); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no");
  EXPECT_EQ(runs, 1);
  // Only the refused operation emits a stage; the successful one emits nothing.
  EXPECT_EQ(stages(app), Stages{"error"});
}

TEST(OperationFrame, EmitsStagesInOrderAndNeverFailsTheCommand) {
  RecordingApp app;
  const OperationFrame frame(&app, kEvent);
  frame.emit("starting");
  EXPECT_EQ(frame.fail("bad input"), "bad input");
  frame.emit("done");
  EXPECT_EQ(stages(app), (Stages{"starting", "error", "done"}));
  // Exactly three events, so fail emits one "error" and nothing else.
  ASSERT_EQ(app.events().size(), 3u);

  // An application whose emit always throws; send swallows the exception, so emit and fail still
  // return normally.
  struct ThrowingApp final : AppHandle {
    void emit(std::string_view, const Json&) override { throw std::runtime_error("window gone"); }
    std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string&) override {
      return std::unexpected(std::string("none"));
    }
  } throwing;
  const OperationFrame unsent(&throwing, kEvent);
  EXPECT_NO_THROW(unsent.emit("starting"));
  EXPECT_EQ(unsent.fail("text"), "text");

  // With a null application, emit returns at once; run still executes the operation and answers
  // its value.
  const OperationFrame silent(nullptr, {});
  EXPECT_NO_THROW(silent.emit("starting"));
  EXPECT_EQ(silent.run([]() -> std::expected<int, std::string> { return 3; }), 3);
}

TEST(OperationFrame, SendsARecordPayloadAsItIs) {
  RecordingApp app;
  const OperationFrame frame(&app, "pool-progress");
  const Json payload = {{"message", "Ensuring ATA"}, {"stage", "ensure_ata"}};
  frame.send(payload);
  EXPECT_EQ(app.payloads("pool-progress"), std::vector<Json>{payload});
  // A temporary frame with no application still accepts a record payload without throwing.
  EXPECT_NO_THROW(OperationFrame(nullptr, "pool-progress").send(payload));
}

}  // namespace
}  // namespace halvek
