// The ribbon's arithmetic: instants to x and back at the window's edges and for degenerate
// windows, the shapes' painting order, minimum widths and lanes, ticks, the legend, and where
// the hover card goes; and the zoomed frame's highlight boxes at several magnifications.
#include "orlume/AppCore/RibbonLayout.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/ZoomHighlights.hpp"

namespace orlume::app {
namespace {

using Fill = RibbonLayout::Fill;

TEST(RibbonLayoutTest, InstantsAndPositionsMapBothWays) {
  EXPECT_DOUBLE_EQ(RibbonLayout::x(150, 100, 200, 400), 200);
  EXPECT_DOUBLE_EQ(RibbonLayout::x(50, 100, 200, 400), -200);  // outside the window: outside the area
  struct Case {
    double x;
    int64_t start, end;
    double width;
    int64_t time;
  };
  const Case cases[] = {
      {0, 100, 200, 400, 100},    {-30, 100, 200, 400, 100},  // the left edge and beyond clamp to the start
      {400, 100, 200, 400, 200},  {999, 100, 200, 400, 200},  {200, 100, 200, 400, 150},
      {0.5, 100, 200, 0.5, 150},  // an area under one point wide takes x itself as the fraction
      {400, 100, 100, 400, 100},  // a window of no length
      {399, 100, 101, 400, 100},  {400, 100, 101, 400, 101},  // one nanosecond: the start, +1 at the far edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RibbonLayout::time(c.x, c.start, c.end, c.width), c.time);
  }
  EXPECT_DOUBLE_EQ(RibbonLayout::x(101, 100, 101, 400), 400);  // span 1 maps as if it were 1
}

TEST(RibbonLayoutTest, ShapesPaintBackgroundsThenGapsThenSpansWithMinimumWidths) {
  TimelineModel::State state;
  state.windowStart = 0;
  state.windowEnd = 1000;
  state.gaps = {{"g", 100, 100, TimelineModel::GapKind::excluded, "screen locked"}};
  state.capturedSpans = {{"c", 200, 600}};
  state.videoSpans = {{"v", 300, 299}};  // ends before it starts: drawn at the minimum from its start
  state.audioSpans = {{"a", 0, 500}};
  state.ticks = {{"t1", 500, true}, {"t2", 250, false}};
  const RibbonLayout layout;  // lanes 16 high, 6 apart
  const std::vector<RibbonLayout::Shape> shapes = layout.shapes(state, 100);
  const std::vector<RibbonLayout::Shape> expected = {
      {0, 0, 100, 16, 4, Fill::laneBackground},  {0, 22, 100, 16, 4, Fill::laneBackground},
      {10, 0, 1, 16, 2, Fill::excludedGap},      {20, 0, 40, 16, 3, Fill::captured},
      {30, 0, 1.5, 4, 1.5, Fill::video},          {0, 22, 50, 16, 3, Fill::audio},
  };
  EXPECT_EQ(shapes, expected);
  const auto ticks = layout.ticks(state, 100);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(std::make_tuple(ticks[0].x, ticks[0].top, ticks[0].bottom), std::make_tuple(50.0, -2.0, 18.0));
  EXPECT_EQ(std::make_tuple(ticks[1].x, ticks[1].top, ticks[1].bottom), std::make_tuple(25.0, 20.0, 40.0));
}

// A window read before its end (today's day, a moment window around a recent hit): the lanes
// stop at that moment, and the playhead cannot be put beyond it.
TEST(RibbonLayoutTest, NothingIsDrawnOrScrubbedToAfterTheMomentTheWindowWasRead) {
  TimelineModel::State state;
  state.windowStart = 0;
  state.windowEnd = 1000;
  state.until = 250;
  state.gaps = {{"n", 0, 100, TimelineModel::GapKind::nothingRecorded, "nothing recorded"}};
  const RibbonLayout layout;
  const std::vector<RibbonLayout::Shape> shapes = layout.shapes(state, 100);
  const std::vector<RibbonLayout::Shape> expected = {{0, 0, 25, 16, 4, Fill::laneBackground},
                                                     {0, 22, 25, 16, 4, Fill::laneBackground},
                                                     {0, 0, 10, 16, 2, Fill::nothingRecorded}};
  EXPECT_EQ(shapes, expected);
  const std::pair<double, int64_t> scrubs[] = {{10, 100}, {25, 250}, {80, 250}, {-5, 0}};
  for (const auto& [x, t] : scrubs) {
    SCOPED_TRACE(x);
    EXPECT_EQ(RibbonLayout::scrubTime(x, state, 100), t);
  }
  state.until = -10;  // read before the window began: no lane at all
  EXPECT_EQ(layout.shapes(state, 100)[0].width, 0);
  EXPECT_EQ(RibbonLayout::scrubTime(50, state, 100), 0);
}

TEST(RibbonLayoutTest, LegendListsAgedOutItemsOnlyWhenSomethingAgedOut) {
  const auto texts = [](const TimelineModel::State& s) {
    std::vector<std::string> out;
    for (const auto& item : RibbonLayout::legend(s)) out.push_back(item.text);
    return out;
  };
  TimelineModel::State state;
  EXPECT_EQ(texts(state), (std::vector<std::string>{"screen", "video", "audio", "idle", "gap"}));
  state.agedOutSpans = {{"x", 0, 1}};
  state.audioAgedOutSpans = {{"y", 0, 1}};
  EXPECT_EQ(texts(state), (std::vector<std::string>{"screen", "video", "aged out", "audio", "audio aged out", "idle", "gap"}));
  // Every colour drawn is named: excluded stretches and time before the first record too.
  state = {};
  state.gaps = {{"n", 0, 5, TimelineModel::GapKind::nothingRecorded, "nothing recorded"},
                {"e", 5, 9, TimelineModel::GapKind::excluded, "excluded app"}};
  EXPECT_EQ(texts(state),
            (std::vector<std::string>{"screen", "video", "audio", "idle", "gap", "excluded", "nothing recorded"}));
}

TEST(RibbonLayoutTest, TheHoverCardStaysInsideTheRibbon) {
  EXPECT_EQ(RibbonLayout::cardX(300, 600, 196), 202);
  EXPECT_EQ(RibbonLayout::cardX(10, 600, 196), 0);
  EXPECT_EQ(RibbonLayout::cardX(590, 600, 196), 404);
  EXPECT_EQ(RibbonLayout::cardX(50, 150, 196), 0);  // narrower than the card: at the left edge
}

TEST(ZoomHighlightsTest, BoxesArePaddedFlippedAndSizedForTheMagnification) {
  // A box in the lower half of a 1000 × 500 frame.
  const std::vector<NormalizedRect> boxes = {{0.1, 0.2, 0.3, 0.02}};
  const ZoomHighlights at1 = ZoomHighlights::make(boxes, 1000, 500, 1);
  ASSERT_EQ(at1.boxes.size(), 1u);
  const ZoomHighlights::Box& b = at1.boxes[0];
  EXPECT_DOUBLE_EQ(b.x, 100 - 4);
  EXPECT_DOUBLE_EQ(b.width, 300 + 8);
  EXPECT_DOUBLE_EQ(b.height, 10 + 6);
  EXPECT_DOUBLE_EQ(b.y, 500 - (100 - 3) - 16);  // from the top
  EXPECT_DOUBLE_EQ(b.cornerRadius, 0.35 * 16);
  EXPECT_EQ(at1.lineWidth, 2);

  struct Case {
    double magnification, lineWidth, shadowRadius;
  };
  for (const Case& c : {Case{0.5, 4, 12}, Case{0.05, 40, 120}, Case{0.01, 40, 120}, Case{2, 1, 3}}) {
    const ZoomHighlights z = ZoomHighlights::make({{0, 0, 1, 0.5}}, 1000, 500, c.magnification);
    EXPECT_DOUBLE_EQ(z.lineWidth, c.lineWidth) << c.magnification;
    EXPECT_DOUBLE_EQ(z.shadowRadius, c.shadowRadius) << c.magnification;
  }
  // A tall box gets 8 screen points of corner at most.
  EXPECT_DOUBLE_EQ(ZoomHighlights::make({{0, 0, 1, 0.5}}, 1000, 500, 1).boxes[0].cornerRadius, 8);
  EXPECT_TRUE(ZoomHighlights::make({}, 1000, 500, 1).boxes.empty());
}

}  // namespace
}  // namespace orlume::app
