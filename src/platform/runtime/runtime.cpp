#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace halvek::runtime {
namespace {

std::size_t worker_count() {
  return std::max<std::size_t>(8, 2 * std::max(1u, std::thread::hardware_concurrency()));
}

// Pools live for the whole process; they are never destroyed, so a task still running when
// the process ends is simply abandoned with it.
asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(worker_count());
  return *pool;
}

asio::thread_pool& blocking() {
  static auto* pool = new asio::thread_pool(64);
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void post_blocking(std::function<void()> task) { asio::post(blocking(), std::move(task)); }

}  // namespace halvek::runtime
