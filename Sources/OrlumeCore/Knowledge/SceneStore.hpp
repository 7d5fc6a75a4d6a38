// The scene side of the moment table: which moments still wait for their scene tags, the one
// commit that stores a moment's tags and marks it classified, and a moment's top tag. Holds
// only the pool and the clock: any number of threads may use one store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/SceneClassifier.hpp"
#include "OrlumeCore/Knowledge/SceneTag.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class SceneStore {
 public:
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds since 1970

  // A moment that still waits for its tags.
  struct PendingFrame {
    int64_t momentId = 0;
    std::string frameLocator;  // as stored; may not parse
    int64_t monotonic = 0;
    int64_t wallclock = 0;
    int64_t tz = 0;

    bool operator==(const PendingFrame&) const = default;
  };

  // `now` stamps classified_at; by default the capture clock's wall-clock reading.
  explicit SceneStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now = defaultClock());

  static Clock defaultClock();

  // Up to `limit` live moments with a frame locator and no classification, smallest id first.
  // A moment whose scene job failed for good (parked) is left out: its frame cannot be read or
  // classified, and sweeping it again would only revive the same failing job on every pass and
  // hold a place under the limit. A moment whose OCR job is still pending or running is left
  // out too: that job is what hands its frame to the video chunk, so until it has run the
  // frame cannot be read back and the moment would be tagged "no_frame" for good.
  // With `includeParked`, moments whose scene job is parked are listed too, for the one revival
  // a start gives them. Throws the database's errors.
  std::vector<PendingFrame> unclassified(int64_t limit, bool includeParked = false) const;

  // The moment, when it is live, has a frame locator and is not classified yet.
  std::optional<PendingFrame> loadPending(int64_t momentId) const;

  // Writes `tags` as the moment's ranked rows (the single "unclassifiable" tag when empty) and
  // marks it classified, all in one transaction with one classified_at. Returns the rows
  // written: 0, writing nothing, when the moment is gone or was classified meanwhile.
  int64_t commit(const PendingFrame& frame, const std::vector<SceneTag>& tags) const;

  // What was in front when the moment's frame was taken: a web browser by the moment's
  // application id (isWebBrowser), or a web address (a scheme and "://") in a text read from it.
  // Throws the database's errors.
  FrameSetting settingOf(int64_t momentId) const;

  // The moment's live tag of the lowest rank.
  std::optional<SceneTag> topTag(int64_t momentId) const;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
};

}  // namespace orlume
