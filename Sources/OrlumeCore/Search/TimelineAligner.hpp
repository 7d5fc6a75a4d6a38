// What was on screen when something was said: transcript lines found by full-text search, each
// paired with the latest screen moment of the same boot session captured at or before the
// line's monotonic start, when that moment is no older than the staleness bound. Matching on the
// monotonic clock within one boot keeps clock and time-zone changes from moving the two apart.
// Holds no mutable state; callable from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

struct AlignedMoment {
  int64_t momentId = 0;
  int64_t capturedWallclock = 0;
  int tzOffset = 0;
  std::optional<std::string> appBundleId{};
  std::optional<std::string> windowTitle{};
  std::optional<int64_t> displayId{};
  std::optional<std::string> frameLocator{};
  int64_t stalenessNanos = 0;  // how long before the line's start the moment was captured

  bool operator==(const AlignedMoment&) const = default;
};

struct AlignedUtterance {
  std::string text{};
  std::string source{};  // "system" or "microphone"
  int64_t capturedWallclock = 0;
  int tzOffset = 0;
  std::optional<AlignedMoment> screen{};  // absent: no capture of the same boot within the bound

  bool operator==(const AlignedUtterance&) const = default;
};

class TimelineAligner {
 public:
  TimelineAligner(std::shared_ptr<DatabaseReader> reader, int64_t maxStalenessNanos);

  // The live moment of `bootSession` captured last at or before `monotonicNanos`, when at most
  // the staleness bound before it. A boot session of 0 (boot time unknown) gives nothing without
  // a query. Throws DatabaseError.
  std::optional<AlignedMoment> screenMoment(int64_t monotonicNanos, int64_t bootSession) const;

  // Live transcript lines matching the FTS5 expression `query` (passed unchanged), best bm25
  // first, at most `limit` (a negative limit is read as 0), each with its screen moment. Throws
  // DatabaseError, a MATCH expression the index rejects included; nothing partial is returned.
  std::vector<AlignedUtterance> alignedTranscripts(const std::string& query, int limit) const;

 private:
  std::shared_ptr<DatabaseReader> reader_;
  int64_t maxStaleness_;
};

}  // namespace orlume
