// Wrapping items into rows: where each goes and how much room the rows take.
#include "orlume/AppCore/FlowPlacement.hpp"

#include <gtest/gtest.h>

namespace orlume::app {
namespace {

using Size = FlowPlacement::Size;
using Point = FlowPlacement::Point;

TEST(FlowPlacementTest, FitWrapsOnlyWhenTheNextItemWouldPassTheWidth) {
  const std::vector<Size> chips{{40, 20}, {30, 24}, {50, 20}};
  struct Case {
    std::optional<double> width;
    Size expected;
  };
  const Case cases[] = {
      // One row without a width: the width counts the spacing after the last item.
      {std::nullopt, {138, 24}},
      // 40+6+30 = 76 fits in 76 exactly; the third starts row two.
      {76, {76, 24 + 6 + 20}},
      // One short of that: every item gets a row.
      {75, {75, 20 + 6 + 24 + 6 + 20}},
      // Wider than needed: still the proposed width, one row.
      {500, {500, 24}},
      // Narrower than any item: an item alone in its row never wraps away from it.
      {10, {10, 20 + 6 + 24 + 6 + 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlowPlacement::fit(chips, c.width, 6), c.expected) << (c.width ? *c.width : -1);
  }
  EXPECT_EQ(FlowPlacement::fit({}, 100, 6), (Size{100, 0}));
  EXPECT_EQ(FlowPlacement::fit({}, std::nullopt, 6), (Size{0, 0}));
}

TEST(FlowPlacementTest, PlaceStartsRowsAtTheLeadingEdgeAndAlignsThemAtTheTop) {
  const std::vector<Size> chips{{40, 20}, {30, 24}, {50, 20}, {20, 10}};
  // Bounds from x 10 to 86: the first two fit (10+40+6+30 = 86), the third wraps under the
  // taller second, the fourth follows it on the same row.
  const auto points = FlowPlacement::place(chips, 10, 5, 86, 6);
  const std::vector<Point> expected{{10, 5}, {56, 5}, {10, 5 + 24 + 6}, {66, 5 + 24 + 6}};
  EXPECT_EQ(points, expected);
  // An item wider than the bounds stays in the first row rather than leaving it empty.
  EXPECT_EQ(FlowPlacement::place({{200, 10}, {5, 10}}, 0, 0, 100, 6), (std::vector<Point>{{0, 0}, {0, 16}}));
}

}  // namespace
}  // namespace orlume::app
