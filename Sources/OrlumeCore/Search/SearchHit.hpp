// One search result, whatever it came from: a line of screen text (an ocr_observation row), a
// transcript utterance or a daily or weekly summary. Lower `rank` is better; ranks of different
// search modes do not compare. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

struct SearchHit {
  enum class Kind { screen, audio, summary };

  Kind kind = Kind::screen;
  int64_t capturedWallclock = 0;  // a summary's period start
  int tzOffset = 0;               // seconds east of GMT at capture
  std::string snippet{};
  double rank = 0;
  // Screen hits only.
  std::optional<int64_t> momentId{};
  std::optional<std::string> appBundleId{};
  std::optional<std::string> windowTitle{};
  std::optional<int64_t> displayId{};
  std::optional<std::string> frameLocator{};
  // Audio hits only.
  std::optional<int64_t> audioSegmentId{};
  std::optional<std::string> audioSource{};
  // Screen hits only: the label of the moment's live top (rank 0) scene observation.
  std::optional<std::string> sceneLabel{};
  // Summary hits only.
  std::optional<int64_t> summaryId{};
  std::optional<std::string> summaryPeriod{};
  // The whole stored text the snippet was cut from, when the query asked for it.
  std::optional<std::string> wholeText{};

  bool operator==(const SearchHit&) const = default;
};

// "screen", "audio", "summary".
std::string_view toString(SearchHit::Kind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<SearchHit::Kind> searchHitKindFromString(std::string_view text);

// Where a hit came from, as result lines show it: the app id of screen text ("screen" without
// one), "audio/" + the audio source ("?" without one), the period + " wrap-up" of a summary
// ("summary wrap-up" without one).
std::string sourceLabel(const SearchHit& hit);

}  // namespace orlume
