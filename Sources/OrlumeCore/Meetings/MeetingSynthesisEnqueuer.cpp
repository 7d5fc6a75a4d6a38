#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"

#include <vector>

#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

std::string MeetingSynthesisEnqueuer::payload(int64_t meetingId) { return std::to_string(meetingId); }

std::string MeetingSynthesisEnqueuer::idempotencyKey(int64_t meetingId) { return "msynth-" + std::to_string(meetingId); }

MeetingSynthesisEnqueuer::MeetingSynthesisEnqueuer(std::shared_ptr<DatabaseWriter> dbPool,
                                                   std::shared_ptr<JobQueue> queue, Clock now)
    : dbPool_(std::move(dbPool)),
      queue_(std::move(queue)),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })) {}

JobQueue::EnqueueResult MeetingSynthesisEnqueuer::enqueue(int64_t meetingId) const {
  return queue_->enqueue(meetingSynthesisJobType, payload(meetingId), jobPriority, jobMaxAttempts,
                         idempotencyKey(meetingId));
}

int64_t MeetingSynthesisEnqueuer::sweep() const {
  const int64_t cutoff = now_() - settleNanos;
  const std::vector<int64_t> due = dbPool_->read([&](DatabaseConnection& c) {
    std::vector<int64_t> ids;
    c.forEach(
        "SELECT id FROM meeting\n"
        " WHERE deleted_at IS NULL AND state != 'dismissed'\n"
        "   AND synthesized_at IS NULL AND end_wallclock <= ?\n"
        " ORDER BY end_wallclock DESC\n"
        " LIMIT 50",
        [&](Statement& row) { ids.push_back(row.get<int64_t>(0)); }, cutoff);
    return ids;
  });
  int64_t enqueued = 0;
  for (const int64_t id : due) {
    if (enqueue(id).kind == JobQueue::EnqueueResult::Kind::enqueued) ++enqueued;
  }
  return enqueued;
}

}  // namespace orlume
