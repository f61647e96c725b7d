#pragma once
// The one FIFO from any thread to the GTK main thread. Command answers and events both pass
// through it, so an event emitted before a command's answer reaches the page before it.
#include <deque>
#include <functional>
#include <mutex>

namespace halvek::shell {

class MainQueue {
 public:
  // `wake` asks the main loop to call drain() soon; called from any thread, at most once per
  // batch. The default schedules an idle source on the default main context.
  explicit MainQueue(std::function<void()> wake = {});

  // Any thread.
  void post(std::function<void()> task);
  // Main thread: runs every queued task in order, including tasks posted while draining.
  void drain();
  // Any thread: nothing is waiting to run (a task run now keeps the FIFO's order).
  bool idle();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace halvek::shell
