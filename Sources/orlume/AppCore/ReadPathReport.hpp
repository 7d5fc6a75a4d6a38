// The reports that prove the app's own read path and help diagnose timeline gaps: the counts
// behind "selftest-read" and the capture-event and video-chunk listing of "events-debug". Only
// read; database errors propagate. Any thread.
#pragma once

#include <cstdint>
#include <ostream>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::app {

struct ReadPathReport {
  // "read OK — UI read path works: <moments> moments, <ocr> ocr rows visible", tombstoned rows
  // counted, each count in its own read.
  static void selftestRead(DatabaseReader& reader, std::ostream& out);

  // Capture-state events by kind (most frequent first), the live video chunk count, and the
  // spans of the chunks that started in the three hours before `nowNanos`, in seconds before
  // it. One read.
  static void eventsDebug(DatabaseReader& reader, int64_t nowNanos, std::ostream& out);
};

}  // namespace orlume::app
