#include "OrlumeCore/Knowledge/EpisodeSegmenter.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<BoundaryReason, 6> kReasonWords{{
    {BoundaryReason::streamStart, "stream_start"},
    {BoundaryReason::streamEnd, "stream_end"},
    {BoundaryReason::boot, "boot"},
    {BoundaryReason::captureGap, "capture_gap"},
    {BoundaryReason::timeGap, "time_gap"},
    {BoundaryReason::appSwitch, "app_switch"},
}};

// Smoothing works on small integer codes rather than texts: a range holds at most a handful of
// distinct apps but may hold hundreds of thousands of moments.
void smoothCodes(std::vector<int64_t>& a, int64_t m) {
  const size_t n = a.size();
  if (n == 0) return;
  // Runs left to right over the list as rewritten so far; a short run after the first takes the
  // value before it.
  size_t s = 0;
  while (s < n) {
    size_t end = s + 1;
    while (end < n && a[end] == a[s]) ++end;
    if (s > 0 && static_cast<int64_t>(end - s) < m) std::fill(a.begin() + s, a.begin() + end, a[s - 1]);
    s = end;
  }
  // A leading run is held only to m − 1: the stretch before the first switch is already the
  // start of the range, so one moment fewer settles it.
  size_t leading = 1;
  while (leading < n && a[leading] == a[0]) ++leading;
  if (leading == n) return;
  if (static_cast<int64_t>(leading) < m - 1) std::fill(a.begin(), a.begin() + leading, a[leading]);
}

// Hard-cut gaps of one boot session, sorted, so that each pair of moments costs one search.
using GapsByBoot = std::unordered_map<int64_t, std::vector<int64_t>>;

GapsByBoot indexGaps(const std::vector<CaptureGap>& gaps) {
  GapsByBoot byBoot;
  for (const CaptureGap& gap : gaps) byBoot[gap.bootSession].push_back(gap.monotonic);
  for (auto& [boot, instants] : byBoot) std::sort(instants.begin(), instants.end());
  return byBoot;
}

// Some gap of p's boot lies in (p.monotonic, c.monotonic].
bool gapBetween(const GapsByBoot& gaps, const SegSignal& p, const SegSignal& c) {
  const auto found = gaps.find(p.bootSession);
  if (found == gaps.end()) return false;
  const auto next = std::upper_bound(found->second.begin(), found->second.end(), p.monotonic);
  return next != found->second.end() && *next <= c.monotonic;
}

std::optional<BoundaryReason> hardBoundary(const SegSignal& p, const SegSignal& c, const GapsByBoot& gaps,
                                           int64_t maxIntraGapNanos) {
  if (p.bootSession != c.bootSession) return BoundaryReason::boot;
  if (gapBetween(gaps, p, c)) return BoundaryReason::captureGap;
  // Only a forward step can be too long; measured unsigned so that readings far apart cannot
  // overflow into a small step.
  if (c.monotonic > p.monotonic) {
    const uint64_t step = static_cast<uint64_t>(c.monotonic) - static_cast<uint64_t>(p.monotonic);
    if (maxIntraGapNanos < 0 || step > static_cast<uint64_t>(maxIntraGapNanos)) return BoundaryReason::timeGap;
  }
  return std::nullopt;
}

void addAppSwitchCuts(const std::vector<SegSignal>& signals, size_t from, size_t to, int64_t minAppRunMoments,
                      std::vector<std::optional<BoundaryReason>>& cuts) {
  if (to - from < 2) return;
  std::unordered_map<std::string_view, int64_t> codes;
  std::vector<int64_t> apps;
  apps.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    const auto& id = signals[i].appBundleId;
    if (!id) {
      apps.push_back(0);
    } else {
      apps.push_back(codes.try_emplace(*id, static_cast<int64_t>(codes.size()) + 1).first->second);
    }
  }
  smoothCodes(apps, minAppRunMoments);
  for (size_t k = 1; k < apps.size(); ++k) {
    if (apps[k] != apps[k - 1]) cuts[from + k] = BoundaryReason::appSwitch;
  }
}

EpisodeSpan makeSpan(const std::vector<SegSignal>& signals, size_t f, size_t j, BoundaryReason startReason,
                     BoundaryReason endReason) {
  const SegSignal& first = signals[f];
  const SegSignal& last = signals[j - 1];
  EpisodeSpan span{.bootSession = first.bootSession,
                   .startMonotonic = first.monotonic,
                   .endMonotonic = last.monotonic,
                   .startWallclock = first.wallclock,
                   .endWallclock = last.wallclock,
                   .tzOffset = first.tzOffset,
                   .momentCount = static_cast<int64_t>(j - f),
                   .startReason = startReason,
                   .endReason = endReason};
  std::unordered_map<std::string_view, int64_t> counts;
  for (size_t i = f; i < j; ++i) {
    if (signals[i].appBundleId) ++counts[*signals[i].appBundleId];
  }
  std::optional<std::string_view> winner;
  int64_t best = 0;
  for (const auto& [id, count] : counts) {
    if (count > best || (count == best && id < *winner)) {
      winner = id;
      best = count;
    }
  }
  if (!winner) return span;
  span.dominantAppBundleId = std::string(*winner);
  for (size_t i = j; i-- > f;) {
    if (signals[i].appBundleId == *winner) {
      span.dominantAppName = signals[i].appName;
      break;
    }
  }
  return span;
}

}  // namespace

std::string_view toString(BoundaryReason reason) { return wordOf(kReasonWords, reason); }

std::optional<BoundaryReason> boundaryReasonFromString(std::string_view text) { return valueOf(kReasonWords, text); }

std::vector<EpisodeSpan> EpisodeSegmenter::segment(const std::vector<SegSignal>& signals,
                                                   const std::vector<CaptureGap>& gaps) const {
  const size_t n = signals.size();
  if (n == 0) return {};
  const GapsByBoot gapIndex = indexGaps(gaps);
  std::vector<std::optional<BoundaryReason>> cuts(n);
  std::vector<size_t> hard{0};
  for (size_t i = 1; i < n; ++i) {
    cuts[i] = hardBoundary(signals[i - 1], signals[i], gapIndex, config_.maxIntraGapNanos);
    if (cuts[i]) hard.push_back(i);
  }
  hard.push_back(n);
  // App switches only inside hard ranges: smoothing never looks across a hard cut.
  for (size_t r = 0; r + 1 < hard.size(); ++r) {
    addAppSwitchCuts(signals, hard[r], hard[r + 1], config_.minAppRunMoments, cuts);
  }
  std::vector<EpisodeSpan> spans;
  size_t f = 0;
  BoundaryReason startReason = BoundaryReason::streamStart;
  for (size_t j = 1; j <= n; ++j) {
    if (j < n && !cuts[j]) continue;
    const BoundaryReason endReason = j == n ? BoundaryReason::streamEnd : *cuts[j];
    spans.push_back(makeSpan(signals, f, j, startReason, endReason));
    f = j;
    startReason = endReason;
  }
  return spans;
}

std::vector<int64_t> EpisodeSegmenter::boundaryIndices(const std::vector<EpisodeSpan>& spans) {
  std::vector<int64_t> indices;
  int64_t total = 0;
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    total += spans[i].momentCount;
    indices.push_back(total);
  }
  return indices;
}

std::vector<std::optional<std::string>> EpisodeSegmenter::smoothedApps(std::vector<std::optional<std::string>> apps,
                                                                       int64_t minAppRunMoments) {
  std::vector<std::optional<std::string>> values{std::nullopt};
  std::vector<int64_t> codes;
  codes.reserve(apps.size());
  for (auto& app : apps) {
    const auto known = std::find(values.begin(), values.end(), app);
    codes.push_back(known - values.begin());
    if (known == values.end()) values.push_back(std::move(app));
  }
  smoothCodes(codes, minAppRunMoments);
  std::vector<std::optional<std::string>> smoothed;
  smoothed.reserve(codes.size());
  for (const int64_t code : codes) smoothed.push_back(values[static_cast<size_t>(code)]);
  return smoothed;
}

}  // namespace orlume
