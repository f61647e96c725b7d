#pragma once
// Delivers the page's invocations of the program's own commands to the handler on a thread of its
// own, in arrival order, so the GTK main thread never waits on the command table. The handler must
// return at once: whatever may block runs elsewhere, or it would delay every later invocation.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/invoke/command.hpp"

namespace halvek::shell {

// The command table's entry: false when the name is not in the table (and nothing answered).
// Called on the dispatcher thread; must not block.
using CommandHandler = std::function<bool(Invocation)>;
// Answers, on the main thread itself, an invocation that waits on nothing: true once answered;
// false leaves it untouched, for the command handler.
using AtOnceHandler = std::function<bool(Invocation&)>;

class Dispatcher {
 public:
  explicit Dispatcher(CommandHandler handler);
  // Finishes the invocation being delivered, drops the rest, and joins.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Any thread. A name the table does not handle is answered "Command {} not found".
  void submit(Invocation invocation);

 private:
  void loop();

  CommandHandler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Invocation> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace halvek::shell
