#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace halvek::runtime {

namespace detail {

ElasticPool::ElasticPool(std::chrono::milliseconds idle_timeout, std::size_t max_threads)
    : idle_timeout_(idle_timeout), max_threads_(std::max<std::size_t>(1, max_threads)) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Every queued task has an idle thread of its own; when none is left, one more is made, up to
  // the bound; beyond it the task waits for the next thread that finishes.
  if (queue_.size() >= idle_ && threads_ < max_threads_) {
    std::thread(&ElasticPool::work, this).detach();  // may throw: then nothing was queued
    ++idle_;
    ++threads_;
  } else {
    wake_.notify_one();
  }
  queue_.push_back(std::move(task));
}

std::size_t ElasticPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t ElasticPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_ > queue_.size() ? idle_ - queue_.size() : 0;
}

void ElasticPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Counted as idle while here, from the moment `post` made the thread.
    while (queue_.empty()) {
      if (stopping_ || (wake_.wait_for(lock, idle_timeout_) == std::cv_status::timeout && queue_.empty())) {
        --idle_;
        --threads_;
        gone_.notify_all();
        return;
      }
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the thread counts itself idle again
    lock.lock();
    ++idle_;
  }
}

}  // namespace detail

namespace {

constexpr std::chrono::seconds kIdleTimeout{10};

// Pools live for the whole process; they are never destroyed, so a task still running when
// the process ends is simply abandoned with it.
detail::ElasticPool& workers() {
  static auto* pool = new detail::ElasticPool(kIdleTimeout);
  return *pool;
}

detail::ElasticPool& blocking() {
  static auto* pool = new detail::ElasticPool(kIdleTimeout);
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { workers().post(std::move(task)); }

void post_blocking(std::function<void()> task) { blocking().post(std::move(task)); }

namespace {

struct Lanes {
  std::mutex mutex;
  std::map<std::string, detail::ElasticPool*, std::less<>> pools;  // never destroyed, like the pools above

  detail::ElasticPool* find(std::string_view lane) {
    std::lock_guard lock(mutex);
    auto it = pools.find(lane);
    return it == pools.end() ? nullptr : it->second;
  }
  detail::ElasticPool& get(std::string_view lane, std::size_t width) {
    std::lock_guard lock(mutex);
    auto it = pools.find(lane);
    if (it == pools.end()) it = pools.emplace(std::string(lane), new detail::ElasticPool(kIdleTimeout, width)).first;
    return *it->second;
  }
};

Lanes& lanes() {
  static auto* all = new Lanes();
  return *all;
}

}  // namespace

void post_on_lane(std::string_view lane, std::size_t width, std::function<void()> task) {
  lanes().get(lane, width).post(std::move(task));
}

std::size_t lane_threads(std::string_view lane) {
  auto* pool = lanes().find(lane);
  return pool == nullptr ? 0 : pool->threads();
}

void for_each_index(std::size_t count, std::size_t width, const std::function<void(std::size_t)>& body) {
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = 0;  // pool threads not yet finished
    std::vector<std::exception_ptr> errors;
  };
  Shared shared;
  shared.errors.resize(count);
  auto drain = [&shared, &body, count] {
    for (std::size_t i; (i = shared.next.fetch_add(1)) < count;) {
      try {
        body(i);
      } catch (...) {
        shared.errors[i] = std::current_exception();  // each index has its own slot
      }
    }
  };
  const std::size_t helpers = count == 0 ? 0 : std::max<std::size_t>(1, std::min(width, count)) - 1;
  for (std::size_t h = 0; h < helpers; ++h) {
    {
      std::lock_guard lock(shared.mutex);
      ++shared.running;
    }
    try {
      post_blocking([&shared, &drain] {
        drain();
        std::lock_guard lock(shared.mutex);
        if (--shared.running == 0) shared.done.notify_all();
      });
    } catch (...) {
      std::lock_guard lock(shared.mutex);
      --shared.running;
      break;  // no thread to be had: the ones started, and this one, do the rest
    }
  }
  drain();
  {
    std::unique_lock lock(shared.mutex);
    shared.done.wait(lock, [&shared] { return shared.running == 0; });
  }
  for (auto& e : shared.errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace halvek::runtime
