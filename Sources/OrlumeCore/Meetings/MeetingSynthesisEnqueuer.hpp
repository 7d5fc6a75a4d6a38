// The producer of "meeting_synthesis" jobs: every live, not dismissed meeting without a review
// that ended at least `settleNanos` ago gets one job, the most recently ended first, at most 50
// per sweep. A meeting whose job finished without a review (failed for good, or its review was
// dropped as stale) gets its job back on the next sweep. Holds shared services; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class MeetingSynthesisEnqueuer {
 public:
  using Clock = std::function<int64_t()>;

  static constexpr int64_t jobPriority = 0;
  static constexpr int64_t jobMaxAttempts = 5;
  static constexpr int64_t sweepLimit = 50;

  // The job of one meeting: its id in decimal as payload, "msynth-<id>" as key.
  static std::string payload(int64_t meetingId);
  static std::string idempotencyKey(int64_t meetingId);

  // `now`: default the capture clock's wall clock.
  MeetingSynthesisEnqueuer(std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<JobQueue> queue, Clock now = {});

  // A meeting is due once its end lies this far in the past.
  int64_t settleNanos = 600'000'000'000;

  // Returns how many jobs the queue newly took; one already pending or running, or refused for
  // back-pressure, is not counted. The first database error ends the sweep and propagates; the
  // jobs queued before it stay.
  int64_t sweep() const;

  // Queues one meeting's job at once, whatever its settle time; what the queue answered.
  JobQueue::EnqueueResult enqueue(int64_t meetingId) const;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  std::shared_ptr<JobQueue> queue_;
  Clock now_;
};

}  // namespace orlume
