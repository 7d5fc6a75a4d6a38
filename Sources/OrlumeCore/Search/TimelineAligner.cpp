#include "OrlumeCore/Search/TimelineAligner.hpp"

#include <algorithm>

namespace orlume {

namespace {

constexpr const char* kLinesQuery =
    "SELECT t.text AS text, t.source AS source, t.captured_wallclock AS wall,\n"
    "       t.tz_offset AS tz, t.captured_monotonic AS mono, t.boot_session AS boot\n"
    "  FROM transcript_fts\n"
    "  JOIN transcript t ON t.id = transcript_fts.rowid\n"
    " WHERE transcript_fts MATCH ? AND t.deleted_at IS NULL\n"
    " ORDER BY bm25(transcript_fts)\n"
    " LIMIT ?";

constexpr const char* kScreenMomentQuery =
    "SELECT id, captured_monotonic, captured_wallclock, tz_offset,\n"
    "       app_bundle_id, window_title, display_id, frame_locator\n"
    "  FROM moment\n"
    " WHERE boot_session = ? AND captured_monotonic <= ? AND deleted_at IS NULL\n"
    " ORDER BY captured_monotonic DESC\n"
    " LIMIT 1";

struct Line {
  AlignedUtterance utterance;
  int64_t monotonic = 0;
  int64_t bootSession = 0;
};

}  // namespace

TimelineAligner::TimelineAligner(std::shared_ptr<DatabaseReader> reader, int64_t maxStalenessNanos)
    : reader_(std::move(reader)), maxStaleness_(maxStalenessNanos) {}

std::optional<AlignedMoment> TimelineAligner::screenMoment(int64_t monotonicNanos, int64_t bootSession) const {
  if (bootSession == 0) return std::nullopt;
  std::optional<AlignedMoment> moment = reader_->read([&](DatabaseConnection& connection) {
    std::optional<AlignedMoment> found;
    connection.forEach(
        kScreenMomentQuery,
        [&](Statement& row) {
          found = AlignedMoment{.momentId = row.get<int64_t>("id"),
                                .capturedWallclock = row.get<int64_t>("captured_wallclock"),
                                .tzOffset = row.get<int>("tz_offset"),
                                .appBundleId = row.get<std::optional<std::string>>("app_bundle_id"),
                                .windowTitle = row.get<std::optional<std::string>>("window_title"),
                                .displayId = row.get<std::optional<int64_t>>("display_id"),
                                .frameLocator = row.get<std::optional<std::string>>("frame_locator"),
                                .stalenessNanos = monotonicNanos - row.get<int64_t>("captured_monotonic")};
        },
        bootSession, monotonicNanos);
    return found;
  });
  if (!moment || moment->stalenessNanos > maxStaleness_) return std::nullopt;
  return moment;
}

std::vector<AlignedUtterance> TimelineAligner::alignedTranscripts(const std::string& query, int limit) const {
  const std::vector<Line> lines = reader_->read([&](DatabaseConnection& connection) {
    std::vector<Line> found;
    connection.forEach(
        kLinesQuery,
        [&](Statement& row) {
          found.push_back(Line{.utterance = AlignedUtterance{.text = row.get<std::string>("text"),
                                                             .source = row.get<std::string>("source"),
                                                             .capturedWallclock = row.get<int64_t>("wall"),
                                                             .tzOffset = row.get<int>("tz")},
                               .monotonic = row.get<int64_t>("mono"),
                               .bootSession = row.get<int64_t>("boot")});
        },
        query, static_cast<int64_t>(std::max(limit, 0)));
    return found;
  });
  std::vector<AlignedUtterance> aligned;
  aligned.reserve(lines.size());
  for (const Line& line : lines) {
    AlignedUtterance utterance = line.utterance;
    if (line.bootSession != 0) utterance.screen = screenMoment(line.monotonic, line.bootSession);
    aligned.push_back(std::move(utterance));
  }
  return aligned;
}

}  // namespace orlume
