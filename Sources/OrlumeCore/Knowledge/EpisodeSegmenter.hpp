// Cuts the stream of captured moments into episodes: stretches of activity that end where the
// boot session changes, capture was paused or forgotten, no frame came for long, or the
// frontmost app changed for good. A pure computation over lists in memory: no state between
// calls, never fails; one segmenter may be used from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

// One moment as the segmenter sees it.
struct SegSignal {
  int64_t momentId = 0;
  int64_t bootSession = 0;
  int64_t monotonic = 0;  // comparable only within one boot session
  int64_t wallclock = 0;
  int64_t tzOffset = 0;
  std::optional<std::string> appBundleId{};
  std::optional<std::string> appName{};

  bool operator==(const SegSignal&) const = default;
};

// A hard cut: capture stopped (paused, or a stretch was forgotten) at this monotonic instant of
// its boot session.
struct CaptureGap {
  int64_t bootSession = 0;
  int64_t monotonic = 0;

  bool operator==(const CaptureGap&) const = default;
};

enum class BoundaryReason { streamStart, streamEnd, boot, captureGap, timeGap, appSwitch };

// "stream_start", "stream_end", "boot", "capture_gap", "time_gap", "app_switch".
std::string_view toString(BoundaryReason reason);
// Exact words only; nothing for any other text.
std::optional<BoundaryReason> boundaryReasonFromString(std::string_view text);

struct EpisodeSpan {
  int64_t bootSession = 0;
  int64_t startMonotonic = 0;
  int64_t endMonotonic = 0;
  int64_t startWallclock = 0;
  int64_t endWallclock = 0;
  int64_t tzOffset = 0;  // of the first moment
  int64_t momentCount = 0;
  std::optional<std::string> dominantAppBundleId{};
  std::optional<std::string> dominantAppName{};
  BoundaryReason startReason = BoundaryReason::streamStart;
  BoundaryReason endReason = BoundaryReason::streamEnd;

  bool operator==(const EpisodeSpan&) const = default;
};

class EpisodeSegmenter {
 public:
  struct Config {
    // The largest monotonic step between two consecutive moments inside one episode.
    int64_t maxIntraGapNanos = 300'000'000'000;
    // The shortest run of moments with one frontmost app that counts as a switch to it.
    int64_t minAppRunMoments = 3;

    bool operator==(const Config&) const = default;
  };

  // The standard configuration: 300 s, 3 moments.
  EpisodeSegmenter() : config_(Config()) {}
  explicit EpisodeSegmenter(Config config) : config_(config) {}

  const Config& config() const noexcept { return config_; }

  // `signals` ordered by boot session, then monotonic time; `gaps` in any order. Returns the
  // spans in signal order, covering every signal exactly once; none for no signals.
  std::vector<EpisodeSpan> segment(const std::vector<SegSignal>& signals, const std::vector<CaptureGap>& gaps) const;

  // For every span but the first, the position in the signal list where it begins.
  static std::vector<int64_t> boundaryIndices(const std::vector<EpisodeSpan>& spans);

  // One range's app ids with runs shorter than `minAppRunMoments` absorbed by what precedes
  // them (a short leading run by what follows it). Absent ids are a value of their own.
  static std::vector<std::optional<std::string>> smoothedApps(std::vector<std::optional<std::string>> apps,
                                                              int64_t minAppRunMoments);

 private:
  Config config_;
};

}  // namespace orlume
