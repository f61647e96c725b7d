#pragma once
// Writes handed in from many threads, committed together. The thread that finds no round
// under way becomes the writer: it runs everything queued in one transaction, then the next
// queue, until none is left, while the other threads go on with their own work. Each write
// keeps the outcome it would have alone in autocommit: when one write of a round fails, or the
// round cannot begin or commit, the round is rolled back and its writes run again one by one
// without a transaction.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sqlite/sqlite.hpp"

namespace halvek::sqlite {

class GroupCommit {
 public:
  // A write: its statements on the connection, true when all of them succeeded. It may run
  // twice (see above) and must record its outcome itself, the later run's replacing the first.
  using Write = std::function<bool()>;

  explicit GroupCommit(Connection& conn) : conn_(conn) {}
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Queues `write`; returns once it has run or once the writer of the moment has taken it on.
  // When every submitting thread has returned, every write has run.
  void submit(Write write);

 private:
  void round(std::vector<Write>& writes);

  Connection& conn_;
  std::mutex mutex_;
  std::vector<Write> queued_;
  bool writing_ = false;
};

}  // namespace halvek::sqlite
