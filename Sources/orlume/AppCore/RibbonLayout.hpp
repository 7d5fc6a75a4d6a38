// Where the timeline ribbon draws what: the mapping between instants and x positions, and the
// shapes of its two lanes (screen on top, audio below) in painting order, with their fills
// named by role so that the view only chooses colours. Nothing is drawn after the state's
// `until`: the lanes of a window reaching into the future end at the moment it was read. Every
// fill drawn is named in the legend. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orlume/AppCore/TimelineModel.hpp"

namespace orlume::app {

struct RibbonLayout {
  enum class Fill {
    laneBackground,
    idleGap,
    excludedGap,
    plainGap,
    nothingRecorded,  // hatched rather than filled: no colour of its own would read as "no data"
    captured,
    video,
    agedOut,
    audioAgedOut,
    audio
  };
  struct Shape {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double cornerRadius = 0;
    Fill fill = Fill::laneBackground;
    bool operator==(const Shape&) const = default;
  };
  // A search-hit mark: a vertical line through its lane, 2 points beyond it at both ends.
  struct TickLine {
    double x = 0;
    double top = 0;
    double bottom = 0;
    bool screen = false;
  };
  struct LegendItem {
    std::string text;
    Fill swatch;
    double opacity = 1;  // the swatch's, a little stronger than the lane's for the small gaps
  };

  double laneH = 16;
  double laneGap = 6;

  double height() const { return laneH * 2 + laneGap; }

  // The x of `t` in an area `width` wide; instants outside the window map outside the area.
  static double x(int64_t t, int64_t windowStart, int64_t windowEnd, double width);
  // The instant under `x`, clamped to the window.
  static int64_t time(double x, int64_t windowStart, int64_t windowEnd, double width);
  // The instant under `x` that the playhead may take: clamped to the window and to what has
  // happened by the state's `until`.
  static int64_t scrubTime(double x, const TimelineModel::State& state, double width);

  // Lane backgrounds, gaps, captured stretches, video and aged-out bars, audio: later shapes
  // paint over earlier ones. Spans are never narrower than their minimum width.
  std::vector<Shape> shapes(const TimelineModel::State& state, double width) const;
  std::vector<TickLine> ticks(const TimelineModel::State& state, double width) const;
  // The legend in order; the aged-out, excluded and nothing-recorded items only when the window
  // has something drawn in them.
  static std::vector<LegendItem> legend(const TimelineModel::State& state);
  // How opaque a fill of that role is drawn over its colour.
  static double opacity(Fill fill);
  // The x of the hover card `cardWidth` wide centred on the pointer, kept inside the ribbon.
  static double cardX(double anchorX, double width, double cardWidth);
};

}  // namespace orlume::app
