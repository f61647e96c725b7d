/*
 * Runs posted tasks one at a time, in posting order, on a single thread started in the
 * constructor. post and the worker share the deque under the mutex and meet through the condition
 * variable; the destructor sets stopping_ and joins.
 */
#include "platform/plugins/serial_queue.hpp"

namespace halvek::plugins {

SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void SerialQueue::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Returns only once stopping_ is set and the queue is empty, so the join in the destructor
      // waits for every task already posted.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock, so a task may post more tasks without deadlocking.
    task();
  }
}

}  // namespace halvek::plugins
