#include "OrlumeCore/Control/PauseFlagGate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlume {
namespace {

TEST(PauseFlagGateTest, UnreadableFlagHoldsCaptureAndIsLoggedOncePerSpell) {
  std::optional<bool> flag;
  std::vector<std::string> lines;
  PauseFlagGate gate([&] { return flag; }, [&](std::string_view line) { lines.emplace_back(line); });

  const struct {
    std::optional<bool> flag;
    bool paused;
    size_t lines;
  } ticks[] = {
      {false, false, 0},        {std::nullopt, true, 1}, {std::nullopt, true, 1},  // retried, not relogged
      {true, true, 2},          {false, false, 2},       {std::nullopt, true, 3},  // a new spell is logged again
  };
  for (size_t i = 0; i < std::size(ticks); ++i) {
    flag = ticks[i].flag;
    EXPECT_EQ(gate.isPaused(), ticks[i].paused) << "tick " << i;
    EXPECT_EQ(lines.size(), ticks[i].lines) << "tick " << i;
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "pause flag cannot be read \u2014 capture held paused until it can");
  EXPECT_EQ(lines[1], "pause flag readable again");
}

}  // namespace
}  // namespace orlume
