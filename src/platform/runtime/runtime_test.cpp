#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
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

// A gate that many tasks wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_waiters(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Far more stuck tasks than any fixed pool would have threads: a new task still runs while every
// earlier one is stuck, on both pools, and a stuck command waiting on a stuck blocking task too.
TEST(Runtime, StuckTasksNeverDelayANewOne) {
  constexpr int kStuck = 300;
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kStuck; ++i) {
    if (i % 3 == 0) {
      spawn([gate, finished] {
        gate->wait();
        ++*finished;
      });
    } else if (i % 3 == 1) {
      post_blocking([gate, finished] {
        gate->wait();
        ++*finished;
      });
    } else {
      spawn([gate, finished] {
        (void)spawn_blocking([gate] { gate->wait(); }).join();
        ++*finished;
      });
    }
  }
  gate->wait_for_waiters(kStuck);

  std::promise<void> on_worker;
  std::promise<int> on_blocking;
  spawn([&] { on_worker.set_value(); });
  spawn([&] { on_blocking.set_value(spawn_blocking([] { return 7; }).join().value_or(0)); });
  on_worker.get_future().get();
  EXPECT_EQ(on_blocking.get_future().get(), 7);
  EXPECT_EQ(finished->load(), 0);  // all still stuck while the new ones ran

  gate->open();
  while (finished->load() < kStuck) std::this_thread::yield();
}

// Every index runs once, never more than `width` at a time (a width of 0 or 1: on the caller's
// thread alone); a throwing index stops no other and its exception (the lowest index's) comes back.
TEST(Runtime, ForEachIndexRunsEachOnceWithinItsWidth) {
  struct Case {
    std::size_t count;
    std::size_t width;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{200, 6}, Case{50, 1}, Case{10, 0}}) {
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<std::size_t> in_flight{0}, most{0};
    std::atomic<bool> on_caller{false};
    const auto caller = std::this_thread::get_id();
    for_each_index(c.count, c.width, [&](std::size_t i) {
      const std::size_t now = ++in_flight;
      for (std::size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (std::this_thread::get_id() == caller) on_caller = true;
      std::this_thread::yield();
      ++runs[i];
      --in_flight;
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << c.count << "/" << i;
    EXPECT_LE(most.load(), std::max<std::size_t>(1, c.width));
    if (c.width <= 1 && c.count > 0) EXPECT_TRUE(on_caller.load()) << c.count;  // the caller alone
  }

  std::vector<std::atomic<int>> runs(30);
  try {
    for_each_index(runs.size(), 4, [&](std::size_t i) {
      ++runs[i];
      if (i == 7 || i == 21) throw std::runtime_error("index " + std::to_string(i));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 7");
  }
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// A lane makes threads up to its width as tasks come and queues the rest in the order posted;
// with one thread, they run in exactly that order.
TEST(Runtime, ALaneRunsItsTasksInOrderOnAtMostItsWidth) {
  struct Case {
    const char* lane;
    std::size_t width;
  };
  for (const Case c : {Case{"test lane of one", 1}, Case{"test lane of four", 4}}) {
    SCOPED_TRACE(c.lane);
    constexpr int kTasks = 40;
    Gate gate;
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<std::size_t> in_flight{0}, most{0};
    std::latch done(kTasks);
    for (int i = 0; i < kTasks; ++i)
      post_on_lane(c.lane, c.width, [&, i] {
        const std::size_t now = ++in_flight;
        for (std::size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
          std::lock_guard lock(mutex);
          started.push_back(i);
        }
        gate.wait();
        --in_flight;
        done.count_down();
      });
    EXPECT_EQ(lane_threads(c.lane), c.width);
    gate.wait_for_waiters(static_cast<int>(c.width));
    gate.open();
    done.wait();
    EXPECT_EQ(most.load(), c.width);
    std::lock_guard lock(mutex);
    ASSERT_EQ(started.size(), static_cast<std::size_t>(kTasks));
    if (c.width == 1) {
      for (int i = 0; i < kTasks; ++i) EXPECT_EQ(started[static_cast<std::size_t>(i)], i);
    }
  }
  EXPECT_EQ(lane_threads("no such lane"), 0u);
}

TEST(ElasticPool, ReusesAnIdleThread) {
  detail::ElasticPool pool(std::chrono::hours(1));
  // One task at a time: the idle thread takes each next one, no second thread is made.
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    ran.get_future().get();
    while (pool.idle() != 1) std::this_thread::yield();
    ASSERT_EQ(pool.threads(), 1u);
  }
}

TEST(ElasticPool, IdleThreadsRetire) {
  const std::chrono::milliseconds timeout{20};
  detail::ElasticPool pool(timeout);
  Gate gate;
  for (int i = 0; i < 10; ++i) pool.post([&] { gate.wait(); });
  gate.wait_for_waiters(10);
  EXPECT_EQ(pool.threads(), 10u);
  gate.open();
  while (pool.threads() != 0) std::this_thread::sleep_for(timeout);
  // A retired pool makes threads again.
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  ran.get_future().get();
}

}  // namespace
}  // namespace halvek::runtime
