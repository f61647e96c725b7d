#pragma once
// The asynchronous runtime: a worker pool on which command bodies run, and a separate blocking
// pool for long network work. A command that waits for a blocking task keeps its worker thread
// busy, but the blocking pool is separate, so waiting never starves the tasks it waits for.
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace halvek::runtime {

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

// Runs `task` on a worker thread; fire and forget. `task` must not throw (command tasks
// catch everything themselves).
void spawn(std::function<void()> task);

void post_blocking(std::function<void()> task);

// Runs `f` on the blocking pool.
template <class F>
auto spawn_blocking(F f) -> JoinHandle<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(f));
  auto future = task->get_future();
  post_blocking([task] { (*task)(); });
  return JoinHandle<T>(std::move(future));
}

}  // namespace halvek::runtime
