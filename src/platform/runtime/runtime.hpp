#pragma once
// The asynchronous runtime: a worker pool on which command bodies run, and a separate blocking
// pool for long network work. Both are elastic: a task never waits for a free thread (one is
// made when none is idle, and idle ones end after a while), so any number of commands stuck on
// a slow network delays no other command, and a worker that waits for a blocking task starves
// nothing. Safe to call from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace halvek::runtime {

namespace detail {
// Runs every posted task at once on a thread of its own or an idle one; a thread idle for
// `idle_timeout` ends. With `max_threads`, no more threads than that are made: a task posted
// while all of them are busy waits for one, in the order posted. The destructor ends idle
// threads and waits for busy ones to finish their task (the runtime's own pools are never
// destroyed).
class ElasticPool {
 public:
  explicit ElasticPool(std::chrono::milliseconds idle_timeout, std::size_t max_threads = SIZE_MAX);
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Throws std::system_error when no thread can be made; the task is then not queued.
  void post(std::function<void()> task);
  // Threads alive, busy or idle; of those, the ones waiting for a task.
  std::size_t threads() const;
  std::size_t idle() const;

 private:
  void work();

  const std::chrono::milliseconds idle_timeout_;
  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable gone_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // threads waiting for a task, or made and not yet started
  std::size_t threads_ = 0;
  bool stopping_ = false;
};
}  // namespace detail

// A blocking task that could not be joined (it threw, or was dropped).
struct JoinError {
  std::string text;
};

template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::future<T> future) : future_(std::move(future)) {}
  // Waits for the task; its value, or a JoinError when it ended abnormally.
  std::expected<T, JoinError> join() {
    try {
      if constexpr (std::is_void_v<T>) {
        future_.get();
        return {};
      } else {
        return future_.get();
      }
    } catch (const std::exception& e) {
      return std::unexpected(JoinError{std::string("task failed: ") + e.what()});
    } catch (...) {
      return std::unexpected(JoinError{"task failed"});
    }
  }

 private:
  std::future<T> future_;
};

// Runs `task` on a worker thread at once; fire and forget. `task` must not throw (command
// tasks catch everything themselves). Throws std::system_error when no thread can be made.
void spawn(std::function<void()> task);

void post_blocking(std::function<void()> task);

// Runs `task` on the lane of that name: a lane runs its tasks in the order posted on at most
// `width` threads of its own (the width of its first post), made when needed and ending after
// a while idle, so the tasks of one lane hold back only each other. Lanes live for the whole
// process. Throws std::system_error when a thread is needed and none can be made; the task is
// then not queued.
void post_on_lane(std::string_view lane, std::size_t width, std::function<void()> task);
// Threads alive on that lane, busy or idle; 0 for a lane never posted to.
std::size_t lane_threads(std::string_view lane);

// Calls body(i) for every i below `count`, on at most `width` threads at once: the calling
// thread and up to width - 1 blocking-pool threads, each taking the next index until none is
// left. Returns when every call has returned. A call that throws stops no other; afterwards the
// exception of the lowest such index is rethrown here. With no pool thread to be had, the
// calling thread does all.
void for_each_index(std::size_t count, std::size_t width, const std::function<void(std::size_t)>& body);

// Runs `f` on the blocking pool at once.
template <class F>
auto spawn_blocking(F f) -> JoinHandle<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(f));
  auto future = task->get_future();
  try {
    post_blocking([task] { (*task)(); });
  } catch (...) {
    // Not started: the dropped task makes the join a JoinError.
  }
  return JoinHandle<T>(std::move(future));
}

}  // namespace halvek::runtime
