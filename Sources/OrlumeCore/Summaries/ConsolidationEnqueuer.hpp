// The producer of "consolidation" jobs. Each sweep queues one job per recent complete local day
// that has a live moment and no summary row, and one per recent complete ISO week that has no
// weekly row but a daily summary with text. It also queues a window again, clearing its
// synthesis first, when what it was written from changed afterwards: a day whose meetings were
// reviewed, whose frames were labelled or whose text was enriched after its summary (late
// transcripts, screen text of the last minutes before midnight), once that work has settled;
// and a week one of whose days was written after the week was; a window is cleared only once
// its job was taken. Any cleared summary row, however old, whose jobs all finished or parked
// without writing it is queued again. Holds shared services; a sweep may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <unicode/calendar.h>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class ConsolidationEnqueuer {
 public:
  using Clock = std::function<int64_t()>;
  using CalendarSource = std::function<std::unique_ptr<icu::Calendar>()>;

  static constexpr int64_t jobPriority = 0;
  static constexpr int64_t jobMaxAttempts = 5;
  // A day with inputs still waiting for enrichment or labelling is rebuilt once its newest
  // change is this old, so that a job that failed for good cannot hold the day back forever.
  static constexpr int64_t settleNanos = 3'600'000'000'000;

  // `now`: default the capture clock's wall clock. `calendar`: default the user's current one.
  ConsolidationEnqueuer(std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<JobQueue> queue, Clock now = {},
                        CalendarSource calendar = {});

  int64_t lookbackDays = 14;
  int64_t lookbackWeeks = 4;

  // Returns how many jobs the queue newly took (a new row, or a finished or parked one set back
  // to pending); one already pending or refused for back-pressure is not counted. A database
  // error ends the sweep and propagates; jobs queued before it stay.
  int64_t sweep() const;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  std::shared_ptr<JobQueue> queue_;
  Clock now_;
  CalendarSource calendar_;
};

}  // namespace orlume
