// Lets a polling loop leave the database alone while nothing can have changed for it. A pass
// that read all it needed records the database's change stamp from before it began and the
// soonest time its work becomes due with time alone (a job's retry, a lease running out, a
// segment coming of age). Until a write moves the stamp or that time comes round, mustRun says
// no, and a wake costs one stamp look (no page of the file is read). A writer that cannot tell
// its stamp (or no writer at all) lets every pass run. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::daemon {

class PassGate {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds
  // The default clock: the capture clock's wall-clock nanoseconds, the one job rows use.
  static Clock defaultClock();

  explicit PassGate(std::shared_ptr<DatabaseWriter> db, Clock now = defaultClock());

  // Whether the pass about to start must run: no pass was recorded, the stamp moved or cannot be
  // read, or the recorded due time has come. A yes remembers the stamp it read for passed().
  bool mustRun();
  // The pass mustRun let through saw everything it needed; `nextDueAt` is the soonest wall-clock
  // time at which work becomes due without a write (nothing: only a write brings work).
  void passed(std::optional<int64_t> nextDueAt);
  // The pass could not tell what is left (a failed read): the next wake runs.
  void forget();

 private:
  std::shared_ptr<DatabaseWriter> db_;
  Clock now_;
  std::optional<DatabaseChangeStamp> starting_;  // read by the last mustRun that said yes
  std::optional<DatabaseChangeStamp> recorded_;  // the stamp before the last recorded pass
  std::optional<int64_t> dueAt_;
};

}  // namespace orlume::daemon
