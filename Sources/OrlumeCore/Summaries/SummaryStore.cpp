#include "OrlumeCore/Summaries/SummaryStore.hpp"

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

SummaryStore::SummaryStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(now ? std::move(now) : Clock(&CaptureClock::wallclockNanosNow)) {}

int64_t SummaryStore::upsertShell(SummaryPeriod period, const std::string& key, int64_t startWallclock,
                                  int64_t endWallclock, int64_t tzOffset, int64_t inputCount,
                                  std::optional<double> coverageRatio, const std::optional<std::string>& gaps,
                                  const std::vector<SummaryCitation>& citations) const {
  const std::string periodText(toString(period));
  return dbPool_->write([&](DatabaseConnection& c) {
    int64_t id = 0;
    // Tombstoned rows count: the (period, key) index allows one row, live or not.
    if (const auto existing =
            c.scalar<int64_t>("SELECT id FROM summary WHERE period = ? AND period_key = ?", periodText, key)) {
      id = *existing;
      c.execute(
          "UPDATE summary SET\n"
          "  start_wallclock = ?, end_wallclock = ?, tz_offset = ?,\n"
          "  input_count = ?, coverage_ratio = ?, gaps = ?, deleted_at = NULL\n"
          "WHERE id = ?",
          startWallclock, endWallclock, tzOffset, inputCount, coverageRatio, gaps, id);
    } else {
      c.execute(
          "INSERT INTO summary\n"
          "  (period, period_key, start_wallclock, end_wallclock, tz_offset,\n"
          "   input_count, coverage_ratio, gaps)\n"
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          periodText, key, startWallclock, endWallclock, tzOffset, inputCount, coverageRatio, gaps);
      id = c.lastInsertRowId();
    }
    c.execute("DELETE FROM summary_citation WHERE summary_id = ?", id);
    for (const SummaryCitation& citation : citations) {
      c.execute(
          "INSERT OR IGNORE INTO summary_citation\n"
          "  (summary_id, source_table, source_id, captured_wallclock, tz_offset)\n"
          "VALUES (?, ?, ?, ?, ?)",
          id, toString(citation.sourceTable), citation.sourceId, citation.capturedWallclock, citation.tzOffset);
    }
    return id;
  });
}

void SummaryStore::markSynthesized(int64_t id, const std::string& text, const std::string& model) const {
  const int64_t now = now_();
  dbPool_->write([&](DatabaseConnection& c) {
    c.execute("UPDATE summary SET summary = ?, synthesized_at = ?, synthesis_model = ?\nWHERE id = ?", text, now,
              model, id);
  });
}

void SummaryStore::markVerified(int64_t id) const {
  const int64_t now = now_();
  dbPool_->write([&](DatabaseConnection& c) { c.execute("UPDATE summary SET verified_at = ? WHERE id = ?", now, id); });
}

void SummaryStore::clearSynthesis(SummaryPeriod period, const std::string& key) const {
  dbPool_->write([&](DatabaseConnection& c) {
    c.execute("UPDATE summary SET synthesized_at = NULL, verified_at = NULL\nWHERE period = ? AND period_key = ?",
              toString(period), key);
  });
}

}  // namespace orlume
