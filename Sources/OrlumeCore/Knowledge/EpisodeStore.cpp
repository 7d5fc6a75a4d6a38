#include "OrlumeCore/Knowledge/EpisodeStore.hpp"

#include <stdexcept>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/StagedRebuild.hpp"

namespace orlume {

namespace {

const StagedRebuild& episodeRebuild() {
  static const StagedRebuild plan{
      .table = "episode",
      .staging = "episode_rebuild",
      .columns = "boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, tz_offset, "
                 "moment_count, dominant_app_bundle_id, dominant_app_name, start_reason, end_reason, created_at",
      .batchSize = EpisodeStore::rebuildBatchSize};
  return plan;
}

// The kinds whose events cut an episode, each quoted, joined by commas.
std::string gapKinds() {
  return "'" + std::string(toString(CaptureStateEvent::Kind::paused)) + "','" +
         std::string(toString(CaptureStateEvent::Kind::userForget)) + "'";
}

}  // namespace

Episode Episode::fromRow(const Statement& row) {
  return {.id = row.get<int64_t>("id"),
          .bootSession = row.get<int64_t>("boot_session"),
          .startMonotonic = row.get<int64_t>("start_monotonic"),
          .endMonotonic = row.get<int64_t>("end_monotonic"),
          .startWallclock = row.get<int64_t>("start_wallclock"),
          .endWallclock = row.get<int64_t>("end_wallclock"),
          .tzOffset = row.get<int64_t>("tz_offset"),
          .momentCount = row.get<int64_t>("moment_count"),
          .dominantAppBundleId = row.get<std::optional<std::string>>("dominant_app_bundle_id"),
          .dominantAppName = row.get<std::optional<std::string>>("dominant_app_name"),
          .startReason = row.get<std::string>("start_reason"),
          .endReason = row.get<std::string>("end_reason"),
          .createdAt = row.get<int64_t>("created_at")};
}

EpisodeStore::EpisodeStore(std::shared_ptr<DatabaseWriter> dbPool, EpisodeSegmenter segmenter, Clock now)
    : dbPool_(std::move(dbPool)), segmenter_(segmenter), now_(std::move(now)) {
  if (!dbPool_ || !now_) throw std::invalid_argument("EpisodeStore needs a database pool and a clock");
}

EpisodeStore::Clock EpisodeStore::defaultClock() {
  return [] { return CaptureClock::wallclockNanosNow(); };
}

int64_t EpisodeStore::rebuild() const {
  const int64_t createdAt = now_();
  const std::vector<EpisodeSpan> spans = dbPool_->read([&](DatabaseConnection& c) {
    std::vector<SegSignal> signals;
    c.forEach(
        "SELECT id, boot_session, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, app_name "
        "FROM moment WHERE deleted_at IS NULL ORDER BY boot_session, captured_monotonic",
        [&](Statement& row) {
          signals.push_back({row.get<int64_t>(0), row.get<int64_t>(1), row.get<int64_t>(2), row.get<int64_t>(3),
                             row.get<int64_t>(4), row.get<std::optional<std::string>>(5),
                             row.get<std::optional<std::string>>(6)});
        });
    std::vector<CaptureGap> gaps;
    c.forEach(
        "SELECT m.boot_session AS boot, m.captured_monotonic + 1 AS mono FROM capture_state_event e "
        "JOIN moment m ON m.id = (SELECT id FROM moment WHERE captured_wallclock <= e.captured_wallclock "
        "AND deleted_at IS NULL ORDER BY captured_wallclock DESC LIMIT 1) "
        "WHERE e.kind IN (" + gapKinds() + ") AND e.deleted_at IS NULL",
        [&](Statement& row) { gaps.push_back({row.get<int64_t>(0), row.get<int64_t>(1)}); });
    return segmenter_.segment(signals, gaps);
  });
  episodeRebuild().run(*dbPool_, spans.size(), [&](Statement& insert, size_t i) {
    const EpisodeSpan& s = spans[i];
    insert.bindAll(s.bootSession, s.startMonotonic, s.endMonotonic, s.startWallclock, s.endWallclock, s.tzOffset,
                   s.momentCount, s.dominantAppBundleId, s.dominantAppName, toString(s.startReason),
                   toString(s.endReason), createdAt);
  });
  return static_cast<int64_t>(spans.size());
}

std::vector<Episode> EpisodeStore::episodes(int64_t limit) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Episode> found;
    c.forEach("SELECT * FROM episode ORDER BY start_wallclock DESC LIMIT ?",
              [&](Statement& row) { found.push_back(Episode::fromRow(row)); }, limit);
    return found;
  });
}

std::vector<int64_t> EpisodeStore::momentIds(const Episode& episode) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<int64_t> ids;
    c.forEach(
        "SELECT id FROM moment WHERE boot_session = ? AND captured_monotonic BETWEEN ? AND ? AND deleted_at IS NULL "
        "ORDER BY captured_monotonic",
        [&](Statement& row) { ids.push_back(row.get<int64_t>(0)); }, episode.bootSession, episode.startMonotonic,
        episode.endMonotonic);
    return ids;
  });
}

std::optional<int64_t> EpisodeStore::newestMomentId() const {
  return dbPool_->read([](DatabaseConnection& c) {
    return c.scalar<std::optional<int64_t>>("SELECT MAX(id) FROM moment WHERE deleted_at IS NULL")
        .value_or(std::nullopt);
  });
}

}  // namespace orlume
