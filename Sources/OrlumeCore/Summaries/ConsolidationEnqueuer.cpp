#include "OrlumeCore/Summaries/ConsolidationEnqueuer.hpp"

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "OrlumeCore/Summaries/Summary.hpp"
#include "OrlumeCore/Summaries/SummaryStore.hpp"

namespace orlume {

namespace {

// The newest stamp of work done on a day's inputs: a meeting review, a frame label, an
// enrichment of screen text or of a transcript. Screen text is reached through its moments,
// whose capture-time index keeps the read to the day.
constexpr const char* kLatestInputChangeSql =
    "SELECT MAX(x) FROM (\n"
    "  SELECT MAX(synthesized_at) AS x FROM meeting\n"
    "   WHERE deleted_at IS NULL AND state != 'dismissed' AND start_wallclock < ?2 AND end_wallclock > ?1\n"
    "  UNION ALL\n"
    "  SELECT MAX(s.classified_at) FROM moment m JOIN scene_observation s ON s.moment_id = m.id\n"
    "   WHERE m.captured_wallclock >= ?1 AND m.captured_wallclock < ?2 AND s.deleted_at IS NULL\n"
    "  UNION ALL\n"
    "  SELECT MAX(o.enriched_at) FROM moment m JOIN ocr_observation o ON o.moment_id = m.id\n"
    "   WHERE m.captured_wallclock >= ?1 AND m.captured_wallclock < ?2 AND o.deleted_at IS NULL\n"
    "  UNION ALL\n"
    "  SELECT MAX(enriched_at) FROM transcript\n"
    "   WHERE captured_wallclock >= ?1 AND captured_wallclock < ?2 AND deleted_at IS NULL\n"
    ")";

// Work on the day's inputs that has not happened yet.
constexpr const char* kPendingInputSql =
    "SELECT EXISTS (SELECT 1 FROM moment m JOIN ocr_observation o ON o.moment_id = m.id\n"
    "                WHERE m.captured_wallclock >= ?1 AND m.captured_wallclock < ?2\n"
    "                  AND o.enriched_at IS NULL AND o.deleted_at IS NULL)\n"
    "    OR EXISTS (SELECT 1 FROM transcript\n"
    "                WHERE captured_wallclock >= ?1 AND captured_wallclock < ?2\n"
    "                  AND enriched_at IS NULL AND deleted_at IS NULL)\n"
    "    OR EXISTS (SELECT 1 FROM moment\n"
    "                WHERE captured_wallclock >= ?1 AND captured_wallclock < ?2 AND deleted_at IS NULL\n"
    "                  AND scene_classified_at IS NULL AND frame_locator IS NOT NULL)";

enum class Action { none, queue, rebuild };

// What to do with a window whose summary row (if any) was read; `synthesizedAt` is the row's
// mark (absent for no row or a cleared one).
struct RowState {
  bool hasRow = false;
  std::optional<int64_t> synthesizedAt;
};

RowState readRow(DatabaseConnection& c, const char* period, const std::string& key) {
  RowState state;
  Statement statement = c.prepare(
      "SELECT synthesized_at FROM summary WHERE period = ? AND period_key = ? AND deleted_at IS NULL");
  statement.bindAll(std::string(period), key);
  if (statement.step()) {
    state.hasRow = true;
    state.synthesizedAt = statement.get<std::optional<int64_t>>(0);
  }
  return state;
}

Action dailyAction(DatabaseConnection& c, const DayWindow& day, int64_t now) {
  const RowState row = readRow(c, "daily", day.key);
  if (!row.hasRow) {
    const bool hasMoment = c.scalar<int64_t>(
                                "SELECT 1 FROM moment\n"
                                " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock < ?\n"
                                " LIMIT 1",
                                day.start, day.end)
                               .has_value();
    return hasMoment ? Action::queue : Action::none;
  }
  // A cleared row already has its job on the way.
  if (!row.synthesizedAt) return Action::none;
  const std::optional<int64_t> latest =
      c.scalar<std::optional<int64_t>>(kLatestInputChangeSql, day.start, day.end).value_or(std::nullopt);
  if (!latest || *latest <= *row.synthesizedAt) return Action::none;
  const bool pending = c.scalar<int64_t>(kPendingInputSql, day.start, day.end).value_or(0) != 0;
  if (pending && now - *latest < ConsolidationEnqueuer::settleNanos) return Action::none;
  return Action::rebuild;
}

Action weeklyAction(DatabaseConnection& c, const DayWindow& week) {
  const RowState row = readRow(c, "weekly", week.key);
  if (!row.hasRow) {
    const bool hasDaily = c.scalar<int64_t>(
                               "SELECT 1 FROM summary\n"
                               " WHERE period = 'daily' AND deleted_at IS NULL AND summary IS NOT NULL\n"
                               "   AND start_wallclock >= ? AND start_wallclock < ?\n"
                               " LIMIT 1",
                               week.start, week.end)
                              .has_value();
    return hasDaily ? Action::queue : Action::none;
  }
  if (!row.synthesizedAt) return Action::none;
  // Rebuilt from days written after it, but not while one of its days is being written again.
  const bool newerDay = c.scalar<int64_t>(
                             "SELECT 1 FROM summary\n"
                             " WHERE period = 'daily' AND deleted_at IS NULL AND synthesized_at > ?\n"
                             "   AND start_wallclock >= ? AND start_wallclock < ?\n"
                             " LIMIT 1",
                             *row.synthesizedAt, week.start, week.end)
                            .has_value();
  if (!newerDay) return Action::none;
  const bool dayInProgress = c.scalar<int64_t>(
                                  "SELECT 1 FROM summary\n"
                                  " WHERE period = 'daily' AND deleted_at IS NULL AND synthesized_at IS NULL\n"
                                  "   AND start_wallclock >= ? AND start_wallclock < ?\n"
                                  " LIMIT 1",
                                  week.start, week.end)
                                 .has_value();
  return dayInProgress ? Action::none : Action::rebuild;
}

// The cleared summary rows whose jobs (keyed, or a reconsolidation's with the same payload)
// are all done or parked: nothing is on the way to write them. A row without any job is a
// shell that was never queued from here and is left alone.
std::vector<ConsolidationPayload> strandedRows(DatabaseConnection& c) {
  std::vector<ConsolidationPayload> cleared;
  c.forEach(
      "SELECT period, period_key, start_wallclock, end_wallclock, tz_offset FROM summary\n"
      " WHERE deleted_at IS NULL AND synthesized_at IS NULL ORDER BY id",
      [&](Statement& row) {
        const auto period = summaryPeriodFromString(row.get<std::string>(0));
        if (!period) return;
        cleared.push_back({*period, row.get<std::string>(1), row.get<int64_t>(2), row.get<int64_t>(3),
                           row.get<int64_t>(4)});
      });
  std::vector<ConsolidationPayload> stranded;
  for (ConsolidationPayload& payload : cleared) {
    Statement jobs = c.prepare(
        "SELECT COUNT(*), COALESCE(SUM(state IN ('pending', 'running')), 0) FROM job\n"
        " WHERE type = ? AND (idempotency_key = ? OR payload = ?)");
    jobs.bindAll(std::string(consolidationJobType), payload.idempotencyKey(), payload.encoded());
    if (jobs.step() && jobs.get<int64_t>(0) > 0 && jobs.get<int64_t>(1) == 0) stranded.push_back(std::move(payload));
  }
  return stranded;
}

}  // namespace

ConsolidationEnqueuer::ConsolidationEnqueuer(std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<JobQueue> queue,
                                             Clock now, CalendarSource calendar)
    : dbPool_(std::move(dbPool)),
      queue_(std::move(queue)),
      now_(now ? std::move(now) : Clock(&CaptureClock::wallclockNanosNow)),
      calendar_(calendar ? std::move(calendar) : CalendarSource(&ConsolidationWindows::currentCalendar)) {}

int64_t ConsolidationEnqueuer::sweep() const {
  const int64_t now = now_();
  const std::unique_ptr<icu::Calendar> calendar = calendar_();
  const SummaryStore store(dbPool_);
  int64_t queued = 0;
  const auto submit = [&](SummaryPeriod period, const DayWindow& window, Action action) {
    if (action == Action::none) return;
    const ConsolidationPayload payload{period, window.key, window.start, window.end, window.tzOffset};
    const auto result =
        queue_->enqueue(consolidationJobType, payload.encoded(), jobPriority, jobMaxAttempts, payload.idempotencyKey());
    if (result.kind == JobQueue::EnqueueResult::Kind::rejectedBackpressure) return;
    // Cleared only once its job is on the way: a refused rebuild leaves the window as it was,
    // and the next sweep asks again.
    if (action == Action::rebuild) store.clearSynthesis(period, window.key);
    if (result.kind == JobQueue::EnqueueResult::Kind::enqueued) ++queued;
  };
  for (const DayWindow& day : ConsolidationWindows::recentCompleteDays(now, *calendar, lookbackDays)) {
    const Action action = dbPool_->read([&](DatabaseConnection& c) { return dailyAction(c, day, now); });
    submit(SummaryPeriod::daily, day, action);
  }
  for (const DayWindow& week : ConsolidationWindows::recentCompleteWeeks(now, *calendar, lookbackWeeks)) {
    const Action action = dbPool_->read([&](DatabaseConnection& c) { return weeklyAction(c, week); });
    submit(SummaryPeriod::weekly, week, action);
  }
  // A cleared row (rebuilt or reconsolidated, of any age) whose job finished or parked without
  // writing it again would otherwise stay cleared for good, and hold its week back with it.
  for (const ConsolidationPayload& payload : dbPool_->read([](DatabaseConnection& c) { return strandedRows(c); })) {
    const auto result =
        queue_->enqueue(consolidationJobType, payload.encoded(), jobPriority, jobMaxAttempts, payload.idempotencyKey());
    if (result.kind == JobQueue::EnqueueResult::Kind::enqueued) ++queued;
  }
  return queued;
}

}  // namespace orlume
