/*
 * Batches writes from many threads: `submit` queues under the mutex, and the thread that finds
 * `writing_` false drains the queue round by round with the lock released, while `round` runs a
 * batch in one transaction or, failing that, runs each write again alone.
 */
#include "platform/sqlite/group_commit.hpp"

#include <optional>

namespace halvek::sqlite {

void GroupCommit::submit(Write write) {
  std::unique_lock lock(mutex_);
  queued_.push_back(std::move(write));
  if (writing_) return;  // the writer takes it in its next round
  writing_ = true;
  while (!queued_.empty()) {
    std::vector<Write> writes;
    writes.swap(queued_);
    lock.unlock();
    try {
      round(writes);
    } catch (...) {
      // Clearing `writing_` lets a later submitter become the writer for writes still queued.
      lock.lock();
      writing_ = false;
      throw;
    }
    lock.lock();
  }
  writing_ = false;
}

void GroupCommit::round(std::vector<Write>& writes) {
  std::optional<Transaction> tx;
  if (auto begun = Transaction::begin(conn_)) tx.emplace(std::move(*begun));
  if (tx) {
    bool all = true;
    for (auto& w : writes)
      if (!w()) {
        all = false;
        break;
      }
    if (all && tx->commit()) return;
    tx.reset();  // rolled back
  }
  for (auto& w : writes) (void)w();
}

}  // namespace halvek::sqlite
