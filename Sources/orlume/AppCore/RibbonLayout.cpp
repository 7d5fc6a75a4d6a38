#include "orlume/AppCore/RibbonLayout.hpp"

#include <algorithm>
#include <cmath>

namespace orlume::app {

namespace {

double span(int64_t windowStart, int64_t windowEnd) {
  // In floating point: a window spanning most of the 64-bit range must not overflow.
  const double d = static_cast<double>(windowEnd) - static_cast<double>(windowStart);
  return d > 1 ? d : 1;
}

}  // namespace

double RibbonLayout::x(int64_t t, int64_t windowStart, int64_t windowEnd, double width) {
  return (static_cast<double>(t) - static_cast<double>(windowStart)) / span(windowStart, windowEnd) * width;
}

int64_t RibbonLayout::time(double x, int64_t windowStart, int64_t windowEnd, double width) {
  double f = width >= 1 ? x / width : x;
  f = std::clamp(f, 0.0, 1.0);
  const double d = static_cast<double>(windowEnd) - static_cast<double>(windowStart);
  return windowStart + static_cast<int64_t>(std::trunc(f * (d > 1 ? d : (d > 0 ? d : 0))));
}

int64_t RibbonLayout::scrubTime(double x, const TimelineModel::State& state, double width) {
  const int64_t t = time(x, state.windowStart, state.windowEnd, width);
  return std::max(state.windowStart, std::min(t, state.until));
}

std::vector<RibbonLayout::Shape> RibbonLayout::shapes(const TimelineModel::State& state, double width) const {
  std::vector<Shape> out;
  const double bottomY = laneH + laneGap;
  // The lanes reach as far as time has: a window into the future ends at the moment it was read.
  const double laneWidth = state.until >= state.windowEnd
                               ? width
                               : std::clamp(x(state.until, state.windowStart, state.windowEnd, width), 0.0, width);
  out.push_back({0, 0, laneWidth, laneH, 4, Fill::laneBackground});
  out.push_back({0, bottomY, laneWidth, laneH, 4, Fill::laneBackground});
  const auto place = [&](int64_t start, int64_t end, double y, double height, double minimum, double radius, Fill fill) {
    const double x0 = x(start, state.windowStart, state.windowEnd, width);
    const double x1 = x(end, state.windowStart, state.windowEnd, width);
    out.push_back({x0, y, std::max(minimum, x1 - x0), height, radius, fill});
  };
  for (const TimelineModel::Gap& gap : state.gaps) {
    const Fill fill = gap.kind == TimelineModel::GapKind::idle              ? Fill::idleGap
                      : gap.kind == TimelineModel::GapKind::excluded        ? Fill::excludedGap
                      : gap.kind == TimelineModel::GapKind::nothingRecorded ? Fill::nothingRecorded
                                                                            : Fill::plainGap;
    place(gap.start, gap.end, 0, laneH, 1, 2, fill);
  }
  for (const auto& s : state.capturedSpans) place(s.start, s.end, 0, laneH, 1.5, 3, Fill::captured);
  for (const auto& s : state.videoSpans) place(s.start, s.end, 0, 4, 1.5, 1.5, Fill::video);
  for (const auto& s : state.agedOutSpans) place(s.start, s.end, 0, 4, 1.5, 1.5, Fill::agedOut);
  for (const auto& s : state.audioAgedOutSpans) place(s.start, s.end, bottomY, laneH, 1.5, 3, Fill::audioAgedOut);
  for (const auto& s : state.audioSpans) place(s.start, s.end, bottomY, laneH, 1.5, 3, Fill::audio);
  return out;
}

std::vector<RibbonLayout::TickLine> RibbonLayout::ticks(const TimelineModel::State& state, double width) const {
  std::vector<TickLine> out;
  for (const TimelineModel::Tick& tick : state.ticks) {
    const double top = tick.screen ? 0 : laneH + laneGap;
    out.push_back({x(tick.t, state.windowStart, state.windowEnd, width), top - 2, top + laneH + 2, tick.screen});
  }
  return out;
}

std::vector<RibbonLayout::LegendItem> RibbonLayout::legend(const TimelineModel::State& state) {
  std::vector<LegendItem> items{{"screen", Fill::captured, 0.4}, {"video", Fill::video, 0.95}};
  if (!state.agedOutSpans.empty()) items.push_back({"aged out", Fill::agedOut, 0.5});
  items.push_back({"audio", Fill::audio, 0.5});
  if (!state.audioAgedOutSpans.empty()) items.push_back({"audio aged out", Fill::audioAgedOut, 0.3});
  items.push_back({"idle", Fill::idleGap, 0.25});
  items.push_back({"gap", Fill::plainGap, 0.4});
  const auto drawn = [&](TimelineModel::GapKind kind) {
    return std::any_of(state.gaps.begin(), state.gaps.end(), [kind](const TimelineModel::Gap& g) { return g.kind == kind; });
  };
  if (drawn(TimelineModel::GapKind::excluded)) items.push_back({"excluded", Fill::excludedGap, 0.3});
  if (drawn(TimelineModel::GapKind::nothingRecorded)) items.push_back({"nothing recorded", Fill::nothingRecorded, 0.5});
  return items;
}

double RibbonLayout::opacity(Fill fill) {
  switch (fill) {
    case Fill::laneBackground: return 0.08;
    case Fill::idleGap: return 0.2;
    case Fill::excludedGap: return 0.22;
    case Fill::plainGap: return 0.35;
    case Fill::nothingRecorded: return 0.5;
    case Fill::captured: return 0.4;
    case Fill::video: return 0.95;
    case Fill::agedOut: return 0.5;
    case Fill::audioAgedOut: return 0.22;
    case Fill::audio: return 0.5;
  }
  return 1;
}

double RibbonLayout::cardX(double anchorX, double width, double cardWidth) {
  return std::min(std::max(anchorX - cardWidth / 2, 0.0), std::max(width - cardWidth, 0.0));
}

}  // namespace orlume::app
