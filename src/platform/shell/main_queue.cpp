#include "platform/shell/main_queue.hpp"

#include <glib.h>

namespace halvek::shell {

MainQueue::MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {
  if (!wake_) {
    // Always deferred (never run inside the caller, even on the main thread), so a task never
    // runs re-entrantly inside a signal handler that posted it.
    wake_ = [this] {
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer self) -> gboolean {
            static_cast<MainQueue*>(self)->drain();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    };
  }
}

void MainQueue::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) scheduled_ = wake = true;
  }
  if (wake) wake_();
}

bool MainQueue::idle() {
  std::lock_guard lock(mutex_);
  return tasks_.empty() && !scheduled_;
}

void MainQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        scheduled_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace halvek::shell
