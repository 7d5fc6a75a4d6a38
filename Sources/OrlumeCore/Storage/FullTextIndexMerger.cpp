#include "OrlumeCore/Storage/FullTextIndexMerger.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace orlume {

FullTextIndexMerger::FullTextIndexMerger(std::shared_ptr<DatabaseWriter> pool, int pagesPerStep)
    : pool_(std::move(pool)), pagesPerStep_(std::max(1, pagesPerStep)) {}

const std::vector<std::string_view>& FullTextIndexMerger::indexes() {
  static const std::vector<std::string_view> all{"ocr_fts", "transcript_fts", "summary_fts"};
  return all;
}

bool FullTextIndexMerger::step(std::string_view index) const {
  const std::string table(index);
  // A negative page count puts every segment on one level and merges even two of them, so that
  // repeated steps end in a single segment, which a positive count (respecting the index's
  // usermerge threshold) never reaches. The index reports real work as two or more changes.
  const std::string sql = "INSERT INTO " + table + "(" + table + ", rank) VALUES ('merge', ?)";
  return pool_->write([&](DatabaseConnection& c) {
    const int64_t before = sqlite3_total_changes64(c.handle());
    c.execute(sql, -static_cast<int64_t>(pagesPerStep_));
    return sqlite3_total_changes64(c.handle()) - before >= 2;
  });
}

FullTextIndexMerger::Pass FullTextIndexMerger::run(int64_t maxSteps, std::stop_token stop) const {
  Pass pass;
  for (const std::string_view index : indexes()) {
    while (true) {
      if (pass.steps >= maxSteps || stop.stop_requested()) return pass;
      if (!step(index)) break;
      ++pass.steps;
    }
  }
  pass.merged = true;
  return pass;
}

}  // namespace orlume
