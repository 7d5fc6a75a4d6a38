// Where one frame lives once it is stored in a video chunk: format version, display row id and
// capture nanoseconds, with the text form "v<version>;display:<id or ->;t:<nanoseconds>" that
// moment and observation rows carry. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

struct FrameLocator {
  static constexpr int64_t currentVersion = 1;

  int64_t version = currentVersion;
  std::optional<int64_t> displayId;
  int64_t captureNanos = 0;

  FrameLocator() = default;
  FrameLocator(std::optional<int64_t> displayId, int64_t captureNanos, int64_t version = currentVersion)
      : version(version), displayId(displayId), captureNanos(captureNanos) {}

  // "v1;display:7;t:1700000000000000000"; an absent display is written "-".
  std::string encoded() const;

  // Reads the text form leniently: pieces with unknown keys are skipped so that later versions
  // may add some, a later piece overrides an earlier one, and a display that is not a number
  // reads as absent. Nothing when no valid "t" piece is left at the end.
  static std::optional<FrameLocator> decode(std::string_view text);

  bool operator==(const FrameLocator&) const = default;
};

}  // namespace orlume
