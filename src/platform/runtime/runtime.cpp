#include "platform/runtime/runtime.hpp"

#include <thread>

namespace halvek::runtime {

namespace detail {

ElasticPool::ElasticPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Every queued task has an idle thread of its own; when none is left, one more is made.
  if (queue_.size() >= idle_) {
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
  return idle_ - queue_.size();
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

}  // namespace halvek::runtime
