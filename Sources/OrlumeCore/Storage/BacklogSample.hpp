// One reading of the derived work still waiting, taken in one read transaction: segments to
// transcribe and to attribute to speakers, screen text and transcript rows to enrich, meetings
// without a review, and moments without scene labels. A plain value.
#pragma once

#include <cstdint>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

struct BacklogSample {
  int64_t tr = 0;   // segments to transcribe
  int64_t di = 0;   // transcribed segments to diarize
  int64_t ocr = 0;  // screen-text rows to enrich
  int64_t tx = 0;   // transcript rows to enrich
  int64_t su = 0;   // meetings a review can still be written for
  int64_t sc = 0;   // moments without scene labels

  // The work that holds up the pipelines; scene labels are not part of it.
  int64_t total() const noexcept { return tr + di + ocr + tx + su; }

  // Throws DatabaseError.
  static BacklogSample take(DatabaseReader& db);
  // The same counts on a connection, inside whatever transaction the caller holds, so they can
  // share one snapshot with other reads. Throws DatabaseError.
  static BacklogSample read(DatabaseConnection& connection);

  bool operator==(const BacklogSample&) const = default;
};

}  // namespace orlume
