#include "OrlumeCore/Knowledge/SceneStore.hpp"

#include <stdexcept>

#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

SceneStore::PendingFrame pendingFrom(const Statement& row) {
  return {row.get<int64_t>(0), row.get<std::string>(1), row.get<int64_t>(2), row.get<int64_t>(3),
          row.get<int64_t>(4)};
}

}  // namespace

SceneStore::SceneStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(std::move(now)) {
  if (!dbPool_ || !now_) throw std::invalid_argument("SceneStore needs a database pool and a clock");
}

SceneStore::Clock SceneStore::defaultClock() {
  return [] { return CaptureClock::wallclockNanosNow(); };
}

std::vector<SceneStore::PendingFrame> SceneStore::unclassified(int64_t limit, bool includeParked) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<PendingFrame> frames;
    c.forEach(
        "SELECT id, frame_locator, captured_monotonic, captured_wallclock, tz_offset FROM moment "
        "WHERE scene_classified_at IS NULL AND deleted_at IS NULL AND frame_locator IS NOT NULL "
        "AND (? OR NOT EXISTS (SELECT 1 FROM job WHERE job.idempotency_key = ? || moment.id "
        "AND job.state = 'parked')) "
        "AND NOT EXISTS (SELECT 1 FROM job WHERE job.idempotency_key = ? || moment.id "
        "AND job.state IN ('pending', 'running')) "
        "ORDER BY id LIMIT ?",
        [&](Statement& row) { frames.push_back(pendingFrom(row)); },
        static_cast<int64_t>(includeParked), SceneClassificationPayload::idempotencyKeyPrefix,
        ocrIdempotencyKeyPrefix, limit);
    return frames;
  });
}

std::optional<SceneStore::PendingFrame> SceneStore::loadPending(int64_t momentId) const {
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<PendingFrame> {
    std::optional<PendingFrame> frame;
    c.forEach(
        "SELECT id, frame_locator, captured_monotonic, captured_wallclock, tz_offset FROM moment "
        "WHERE id = ? AND scene_classified_at IS NULL AND deleted_at IS NULL AND frame_locator IS NOT NULL",
        [&](Statement& row) { frame = pendingFrom(row); }, momentId);
    return frame;
  });
}

FrameSetting SceneStore::settingOf(int64_t momentId) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    const std::optional<std::string> app =
        c.scalar<std::string>("SELECT app_bundle_id FROM moment WHERE id = ? AND app_bundle_id IS NOT NULL", momentId);
    if (isWebBrowser(app)) return FrameSetting{true};
    // An address bar, or a page's address shown by another program, read from this very frame.
    const bool addressRead = c.scalar<int64_t>(
                                 "SELECT 1 FROM ocr_observation WHERE moment_id = ? AND deleted_at IS NULL "
                                 "AND (instr(lower(text), 'http://') > 0 OR instr(lower(text), 'https://') > 0) "
                                 "LIMIT 1",
                                 momentId)
                                 .has_value();
    return FrameSetting{addressRead};
  });
}

int64_t SceneStore::commit(const PendingFrame& frame, const std::vector<SceneTag>& tags) const {
  const int64_t classifiedAt = now_();
  const std::vector<SceneTag> written = tags.empty() ? std::vector<SceneTag>{SceneTag::unclassifiable()} : tags;
  return dbPool_->write([&](DatabaseConnection& c) -> int64_t {
    // Checked again inside the write: of two jobs that reach one moment only the first writes.
    const auto pending = c.scalar<int64_t>(
        "SELECT 1 FROM moment WHERE id = ? AND scene_classified_at IS NULL AND deleted_at IS NULL", frame.momentId);
    if (!pending) return 0;
    for (size_t rank = 0; rank < written.size(); ++rank) {
      c.execute(
          "INSERT INTO scene_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, label, "
          "confidence, rank, classified_at) VALUES (?,?,?,?,?,?,?,?)",
          frame.momentId, frame.monotonic, frame.wallclock, frame.tz, written[rank].label,
          static_cast<double>(written[rank].confidence), static_cast<int64_t>(rank), classifiedAt);
    }
    c.execute("UPDATE moment SET scene_classified_at = ? WHERE id = ?", classifiedAt, frame.momentId);
    return static_cast<int64_t>(written.size());
  });
}

std::optional<SceneTag> SceneStore::topTag(int64_t momentId) const {
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<SceneTag> {
    std::optional<SceneTag> tag;
    c.forEach(
        "SELECT label, confidence FROM scene_observation WHERE moment_id = ? AND deleted_at IS NULL "
        "ORDER BY rank LIMIT 1",
        [&](Statement& row) { tag = SceneTag(row.get<std::string>(0), row.get<float>(1)); }, momentId);
    return tag;
  });
}

}  // namespace orlume
