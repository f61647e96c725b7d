#include "platform/shell/dispatcher.hpp"

#include <pthread.h>

namespace halvek::shell {

Dispatcher::Dispatcher(CommandHandler handler) : handler_(std::move(handler)) {
  thread_ = std::thread([this] { loop(); });
  pthread_setname_np(thread_.native_handle(), "halvek-dispatch");
}

Dispatcher::~Dispatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Dispatcher::submit(Invocation invocation) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(invocation));
  }
  wake_.notify_one();
}

void Dispatcher::loop() {
  for (;;) {
    Invocation inv;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      inv = std::move(pending_.front());
      pending_.pop_front();
    }
    // The table takes the invocation by value and gives nothing back when it does not know the
    // name, so keep what the shell's own answer needs.
    auto respond = inv.respond;
    const std::string name = inv.name;
    bool handled = false;
    try {
      handled = handler_(std::move(inv));
    } catch (...) {
      // The table answers its own failures; reaching here means it never took the invocation.
      respond(std::unexpected("Internal error: command " + name + " could not be delivered"));
      continue;
    }
    if (!handled) respond(std::unexpected(command_not_found(name)));
  }
}

}  // namespace halvek::shell
