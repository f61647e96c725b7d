#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace halvek::runtime {
namespace {

TEST(Runtime, BlockingJoinGivesValueOrJoinError) {
  EXPECT_EQ(spawn_blocking([] { return 41 + 1; }).join().value(), 42);
  auto failed = spawn_blocking([]() -> int { throw std::runtime_error("boom"); }).join();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "task failed: boom");
}

// Many spawned tasks that each wait for a blocking task must all finish: the blocking pool
// is separate from the workers, so waiting workers never hold up the work they wait for.
TEST(Runtime, WorkersWaitingOnBlockingTasksDoNotDeadlock) {
  constexpr int kTasks = 100;
  std::latch done(kTasks);
  std::atomic<int> sum{0};
  for (int i = 0; i < kTasks; ++i) {
    spawn([&, i] {
      auto r = spawn_blocking([i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return i;
      }).join();
      sum += r.value_or(0);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
}

}  // namespace
}  // namespace halvek::runtime
