// Maps the stable fingerprint of a physical display to its row id in table "display":
// inserts a row on first sighting and refreshes the stored attributes on every later one.
// Keeps no cache. Thread-safe; resolutions run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "OrlumeCore/Capture/CaptureContext.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DisplayRegistry {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds for "first_seen_wallclock"

  explicit DisplayRegistry(std::shared_ptr<DatabaseWriter> dbPool, Clock now = defaultClock());
  DisplayRegistry(const DisplayRegistry&) = delete;
  DisplayRegistry& operator=(const DisplayRegistry&) = delete;

  static Clock defaultClock();

  // The row id for the info's fingerprint, soft-deleted rows included (they stay deleted). On a
  // later sighting "cg_display_id" always takes the info's value (also none), while label, size
  // and scale change only where the info has a value. Database errors are thrown unchanged.
  int64_t resolve(const DisplayInfo& info);

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
  std::mutex mu_;  // one resolution at a time
};

}  // namespace orlume
