#include "orlume/AppCore/RecallPanelGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlume::app {
namespace {

TEST(RecallPanelGeometryTest, HeightIsRoundedAndKeptWithinBounds) {
  const struct {
    double requested;
    int height;
  } cases[] = {
      {95.4, 96}, {124, 124}, {300.5, 301}, {300.49, 300}, {540, 540}, {640.4, 640}, {1000, 640}, {-20, 96},
      {std::numeric_limits<double>::infinity(), 640}, {std::nan(""), 96},
  };
  for (const auto& c : cases) EXPECT_EQ(RecallPanelGeometry::contentHeight(c.requested), c.height) << c.requested;
}

TEST(RecallPanelGeometryTest, ResizingKeepsTheTopEdgeAndSkipsNoChange) {
  const PanelRect current{100, 200, 620, 124};
  EXPECT_EQ(RecallPanelGeometry::resized(current, 540), (PanelRect{100, 200, 620, 540}));
  EXPECT_EQ(RecallPanelGeometry::resized(current, 96), (PanelRect{100, 200, 620, 96}));
  EXPECT_EQ(RecallPanelGeometry::resized(current, 124.4), std::nullopt);
  EXPECT_EQ(RecallPanelGeometry::resized(current, 123.6), std::nullopt);
}

TEST(RecallPanelGeometryTest, PresentedCentredTwelvePercentAboveTheMiddle) {
  const PanelRect area{0, 0, 1920, 1000};
  // Centre 500 minus half of 120 minus 12 % of 1000.
  EXPECT_EQ(RecallPanelGeometry::presented(PanelRect{5, 900, 620, 120}, area), (PanelRect{650, 320, 620, 120}));
  // A second screen to the right, below a 40-pixel top bar.
  EXPECT_EQ(RecallPanelGeometry::presented(PanelRect{0, 0, 620, 540}, PanelRect{1920, 40, 1280, 1000}),
            (PanelRect{2250, 150, 620, 540}));
}

}  // namespace
}  // namespace orlume::app
