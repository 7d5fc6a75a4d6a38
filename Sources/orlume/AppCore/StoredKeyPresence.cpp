#include "orlume/AppCore/StoredKeyPresence.hpp"

#include <utility>

namespace orlume::app {

StoredKeyPresence::StoredKeyPresence(std::function<bool()> lookUp, Heard heard)
    : lookUp_(std::move(lookUp)), heard_(std::move(heard)) {}

bool StoredKeyPresence::read() {
  if (!heard_.hears || !heard_.changes || !heard_.hears()) {
    // What changed while nothing was heard is not counted: no answer kept now holds later.
    {
      std::lock_guard lock(mutex_);
      known_.reset();
    }
    return lookUp_();
  }
  // Both counts are taken before asking: a change during the question is newer than its answer,
  // and makes the next read ask again.
  const uint64_t changes = heard_.changes();
  uint64_t forgets = 0;
  {
    std::lock_guard lock(mutex_);
    forgets = forgets_;
    if (known_ && known_->changes == changes && known_->forgets == forgets) return known_->present;
  }
  const bool present = lookUp_();
  std::lock_guard lock(mutex_);
  known_ = Known{.changes = changes, .forgets = forgets, .present = present};
  return present;
}

void StoredKeyPresence::forget() {
  std::lock_guard lock(mutex_);
  ++forgets_;
  known_.reset();
}

}  // namespace orlume::app
