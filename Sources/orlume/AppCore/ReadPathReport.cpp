#include "orlume/AppCore/ReadPathReport.hpp"

#include <optional>
#include <string>

#include "orlume/AppCore/StoreReadSelftest.hpp"

namespace orlume::app {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kRecentSpanNanos = 3 * 3600 * kNanosPerSecond;

}  // namespace

void ReadPathReport::selftestRead(DatabaseReader& reader, std::ostream& out) {
  const int64_t moments = StoreReadSelftest::countMoments(reader);
  const int64_t ocrRows = reader.read([](DatabaseConnection& db) {
    return db.scalar<std::optional<int64_t>>("SELECT COUNT(*) FROM ocr_observation").value_or(std::nullopt).value_or(0);
  });
  out << "read OK \u2014 UI read path works: " << moments << " moments, " << ocrRows << " ocr rows visible\n";
}

void ReadPathReport::eventsDebug(DatabaseReader& reader, int64_t nowNanos, std::ostream& out) {
  reader.read([&](DatabaseConnection& db) {
    out << "capture_state_event counts by kind:\n";
    db.forEach("SELECT kind, COUNT(*) c FROM capture_state_event GROUP BY kind ORDER BY c DESC", [&](Statement& row) {
      out << "  " << row.get<std::string>("kind") << ": " << row.get<int64_t>("c") << "\n";
    });
    const int64_t live = db.scalar<std::optional<int64_t>>("SELECT COUNT(*) FROM video_chunk WHERE deleted_at IS NULL")
                             .value_or(std::nullopt)
                             .value_or(0);
    out << "video_chunk rows (live): " << live << "\n";
    out << "recent chunk spans (last 3h), start..end seconds-from-now:\n";
    db.forEach(
        "SELECT captured_wallclock s, ended_wallclock e FROM video_chunk WHERE deleted_at IS NULL AND "
        "captured_wallclock >= ? ORDER BY captured_wallclock",
        [&](Statement& row) {
          out << "  -" << (nowNanos - row.get<int64_t>("s")) / kNanosPerSecond << "s .. ";
          if (const auto end = row.get<std::optional<int64_t>>("e")) {
            out << "-" << (nowNanos - *end) / kNanosPerSecond << "s";
          } else {
            out << "open";
          }
          out << ", frames?\n";
        },
        nowNanos - kRecentSpanNanos);
  });
}

}  // namespace orlume::app
