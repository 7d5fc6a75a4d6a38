#include "orlumed/PassGate.hpp"

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

PassGate::Clock PassGate::defaultClock() {
  return [] { return CaptureClock::wallclockNanosNow(); };
}

PassGate::PassGate(std::shared_ptr<DatabaseWriter> db, Clock now) : db_(std::move(db)), now_(std::move(now)) {}

bool PassGate::mustRun() {
  std::optional<DatabaseChangeStamp> current;
  try {
    if (db_) current = db_->changeStamp();
  } catch (...) {
    current.reset();
  }
  const bool unchanged = current && recorded_ && *current == *recorded_;
  if (unchanged && (!dueAt_ || now_() < *dueAt_)) return false;
  starting_ = current;
  return true;
}

void PassGate::passed(std::optional<int64_t> nextDueAt) {
  recorded_ = starting_;
  dueAt_ = nextDueAt;
}

void PassGate::forget() {
  recorded_.reset();
  dueAt_.reset();
}

}  // namespace orlume::daemon
