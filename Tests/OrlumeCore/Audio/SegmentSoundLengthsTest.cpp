#include "OrlumeCore/Audio/SegmentSoundLengths.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace orlume {
namespace {

TEST(SegmentSoundLengths, FramesBecomeNanosecondsAtTheSegmentsOwnRate) {
  const struct {
    const char* name;
    int64_t frames;
    double sampleRate;
    std::optional<int64_t> nanos;
  } cases[] = {
      {"110 s at 48 kHz", 110 * 48'000, 48'000, 110'000'000'000},
      {"one second at 44.1 kHz", 44'100, 44'100, 1'000'000'000},
      {"one frame at 48 kHz, truncated", 1, 48'000, 20'833},
      {"no frames", 0, 48'000, 0},
      {"a whole day at 192 kHz", int64_t{86'400} * 192'000, 192'000, int64_t{86'400} * 1'000'000'000},
      {"no rate", 48'000, 0, std::nullopt},
      {"a rate that is no number", 48'000, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    SegmentSoundLengths lengths;
    lengths.remember(7, c.frames, c.sampleRate);
    EXPECT_EQ(lengths.nanos(7), c.nanos) << c.name;
    EXPECT_EQ(lengths.nanos(8), std::nullopt) << c.name;
  }
}

TEST(SegmentSoundLengths, KeepsTheLastFewAndTheLatestLengthOfEach) {
  SegmentSoundLengths lengths;
  for (int64_t id = 1; id <= static_cast<int64_t>(SegmentSoundLengths::kept); ++id) lengths.remember(id, id, 1);
  EXPECT_EQ(lengths.nanos(1), 1'000'000'000);
  lengths.remember(1, 5, 1);  // noted again: replaced, and now the newest
  lengths.remember(100, 1, 1);
  EXPECT_EQ(lengths.nanos(1), 5'000'000'000);
  EXPECT_EQ(lengths.nanos(2), std::nullopt) << "the oldest went";
  EXPECT_EQ(lengths.nanos(3), 3'000'000'000);
  EXPECT_EQ(lengths.nanos(100), 1'000'000'000);
}

}  // namespace
}  // namespace orlume
