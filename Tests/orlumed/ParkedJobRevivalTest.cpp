#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/ParkedJobRevival.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

// Parks one job per error text (a single attempt, failed once).
void park(JobQueue& queue, const std::vector<std::string>& errors) {
  for (size_t i = 0; i < errors.size(); ++i) {
    queue.enqueue("ocr", std::to_string(i), 0, 1, "park:" + std::to_string(i) + errors[i]);
    const auto job = queue.claim("test", std::nullopt);
    ASSERT_TRUE(job.has_value());
    ASSERT_TRUE(queue.fail(*job->id, errors[i], job->claimToken).parked);
  }
}

TEST(ParkedJobRevival, RevivesBothKindsAndLogsOnlyNonZeroCounts) {
  struct Case {
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    int64_t pendingAfter;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{"boom"}, {}, 0},
      {{"governorPostponed", "OCRError governorPostponed", "no handler for type \"scene\"", "boom"},
       {"job queue: revived 2 job(s) parked by governor postponement (#139)",
        "job queue: revived 1 job(s) parked by type-blind claims (#124 era, #139)"},
       3},
      {{"no handler for type \"x\""}, {"job queue: revived 1 job(s) parked by type-blind claims (#124 era, #139)"}, 1},
  };
  for (const Case& c : cases) {
    testing::TemporaryDirectory folder;
    auto pool = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
    JobQueue queue(pool);
    park(queue, c.errors);
    std::vector<std::string> lines;
    reviveParkedJobs(queue, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(queue.stats().pending, c.pendingAfter);
  }
}

}  // namespace
}  // namespace orlume::daemon
