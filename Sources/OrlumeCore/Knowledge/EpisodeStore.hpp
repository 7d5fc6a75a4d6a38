// The episode table: rebuilt whole from the live moments and the pause and forget events by way
// of the episode segmenter, and read back newest first. Holds only the pool, the segmenter and
// the clock: any number of threads may use one store; only one should rebuild at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/EpisodeSegmenter.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

// One row of table "episode". Other readers name an episode by (boot_session, start_monotonic):
// the row id does not survive a rebuild.
struct Episode {
  std::optional<int64_t> id{};
  int64_t bootSession = 0;
  int64_t startMonotonic = 0;
  int64_t endMonotonic = 0;
  int64_t startWallclock = 0;
  int64_t endWallclock = 0;
  int64_t tzOffset = 0;
  int64_t momentCount = 0;
  std::optional<std::string> dominantAppBundleId{};
  std::optional<std::string> dominantAppName{};
  std::string startReason;  // a BoundaryReason word
  std::string endReason;
  int64_t createdAt = 0;  // the clock reading of the rebuild that wrote the row

  static Episode fromRow(const Statement& row);
  bool operator==(const Episode&) const = default;
};

class EpisodeStore {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds since 1970

  static constexpr size_t rebuildBatchSize = 2000;

  EpisodeStore(std::shared_ptr<DatabaseWriter> dbPool, EpisodeSegmenter segmenter, Clock now = defaultClock());

  static Clock defaultClock();

  // Segments every live moment, cut also one nanosecond after the latest live moment before each
  // live "paused" or "user_forget" event, and replaces the table with the spans, all stamped
  // with one reading of the clock. Returns the number written. Reads one snapshot; writes in
  // transactions of at most rebuildBatchSize rows, and readers see the old episodes until the
  // last one commits. Throws the database's errors; the table then keeps its old rows.
  int64_t rebuild() const;

  // At most `limit` episodes, newest start first.
  std::vector<Episode> episodes(int64_t limit) const;

  // The ids of the episode's live moments in capture order.
  std::vector<int64_t> momentIds(const Episode& episode) const;

  // The id of the newest live moment (moment ids are capture times), nothing without one: what
  // tells a rebuild loop that the moments moved.
  std::optional<int64_t> newestMomentId() const;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  EpisodeSegmenter segmenter_;
  Clock now_;
};

}  // namespace orlume
