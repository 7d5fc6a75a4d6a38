// Maps the stable fingerprint of a physical display to its row id in table "display":
// inserts a row on first sighting and refreshes the stored attributes on every later one. A
// sighting equal to the display's last one, with nothing written to the database since by
// anyone, would write back what the row already holds: it answers the remembered id without
// touching the database, so an unchanged screen costs no transaction every cycle. Any write
// (or a writer that cannot tell) makes every display go to the database again. Thread-safe;
// resolutions run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  // The insert or the full update of the fingerprint's row, inside the caller's transaction.
  static int64_t refresh(DatabaseConnection& c, const DisplayInfo& info, int64_t now);

  struct Sighting {
    DisplayInfo info;
    int64_t id = 0;
  };

  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
  std::mutex mu_;  // one resolution at a time; guards what follows
  std::map<std::string, Sighting> known_;          // by fingerprint; as written at validAt_
  std::optional<DatabaseChangeStamp> validAt_;     // the stamp after the last resolution's write
};

}  // namespace orlume
