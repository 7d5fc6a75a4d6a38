#include "OrlumeCore/Observability/DaemonLife.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'800'000'000 * kSecond;

// The age bounds and the process decide together; a document naming no process, or a caller
// with no way to look, falls back on the age alone.
TEST(DaemonLifeTest, AFreshDocumentRunsOnlyWhileItsWriterDoes) {
  const DaemonLife::ProcessCheck only4242 = [](int32_t pid) { return pid == 4242; };
  const struct {
    const char* name;
    bool document;
    double ageSeconds;
    int32_t pid;
    bool withCheck;
    bool runs;
  } cases[] = {
      {"no document", false, 0, 4242, true, false},
      {"fresh, its process runs", true, 2, 4242, true, true},
      {"fresh, its process is gone", true, 2, 5151, true, false},
      {"45 s old, its process runs", true, 45, 4242, true, true},
      {"45.001 s old, its process runs", true, 45.001, 4242, true, false},
      {"written in the future", true, -1, 4242, true, false},
      {"fresh, no process named", true, 2, 0, true, true},
      {"fresh, a negative id", true, 2, -7, true, true},
      {"fresh, nothing to look with", true, 2, 5151, false, true},
  };
  for (const auto& c : cases) {
    std::optional<ReadinessState> state;
    if (c.document) {
      state.emplace();
      state->writtenAtNs = kNow - static_cast<int64_t>(c.ageSeconds * 1e9);
      state->daemonPid = c.pid;
    }
    EXPECT_EQ(DaemonLife::runs(state, kNow, c.withCheck ? only4242 : DaemonLife::ProcessCheck{}), c.runs) << c.name;
  }
  ReadinessState damaged;
  damaged.writtenAtNs = std::numeric_limits<int64_t>::min();
  EXPECT_FALSE(DaemonLife::runs(damaged, std::numeric_limits<int64_t>::max(), only4242));
}

}  // namespace
}  // namespace orlume
