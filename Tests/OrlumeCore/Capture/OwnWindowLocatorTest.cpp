#include "OrlumeCore/Capture/OwnWindowLocator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

// Which pixels of a 10 × 6 area the parts hold, as rows of '#' (held) and '.'; '2' where two
// parts overlap.
std::vector<std::string> partMap(const std::vector<ScreenRect>& parts) {
  std::vector<std::string> rows(6, std::string(10, '.'));
  for (const ScreenRect& part : parts) {
    for (int64_t y = part.y; y < part.y + part.height; ++y) {
      for (int64_t x = part.x; x < part.x + part.width; ++x) {
        if (x < 0 || y < 0 || x >= 10 || y >= 6) continue;
        char& cell = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        cell = cell == '.' ? '#' : '2';
      }
    }
  }
  return rows;
}

TEST(OwnWindowLocatorTest, TheUncoveredPartsAreTheWindowLessWhatLiesAboveIt) {
  struct Case {
    const char* what;
    ScreenRect window;
    std::vector<ScreenRect> above;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing above", {1, 1, 4, 3}, {},
       {"..........", ".####.....", ".####.....", ".####.....", "..........", ".........."}},
      {"a window above beside it covers nothing of it", {1, 1, 4, 3}, {{6, 0, 4, 6}},
       {"..........", ".####.....", ".####.....", ".####.....", "..........", ".........."}},
      {"a window above in its middle leaves a ring", {0, 0, 6, 5}, {{2, 1, 2, 2}},
       {"######....", "##..##....", "##..##....", "######....", "######....", ".........."}},
      {"a window above over its left half", {2, 1, 6, 4}, {{0, 0, 5, 6}},
       {"..........", ".....###..", ".....###..", ".....###..", ".....###..", ".........."}},
      {"two windows above, overlapping each other", {0, 0, 10, 6}, {{0, 0, 6, 4}, {4, 2, 6, 4}},
       {"......####", "......####", "..........", "..........", "####......", "####......"}},
      {"a window wholly covered has no part", {3, 2, 2, 2}, {{0, 0, 10, 6}},
       {"..........", "..........", "..........", "..........", "..........", ".........."}},
      {"an empty window above covers nothing", {1, 1, 2, 2}, {{1, 1, 0, 5}, {0, 0, 4, -1}},
       {"..........", ".##.......", ".##.......", "..........", "..........", ".........."}},
      {"an empty window has no part", {4, 4, 0, 2}, {},
       {"..........", "..........", "..........", "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partMap(OwnWindowLocator::uncoveredParts(c.window, c.above)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orlume
