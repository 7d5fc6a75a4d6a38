#include "OrlumeCore/Speech/SpeakerAttribution.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

using SpeakerAttribution::Attribution;
using SpeakerAttribution::Span;

TEST(SpeakerAttribution, LongestOverlapWinsTiesGoToTheFirstLabelAndUnoverlappedLinesTakeTheNearestTurn) {
  const struct {
    const char* what;
    Span line;
    std::vector<SpeakerTurn> turns;
    Attribution expected;
  } cases[] = {
      {"tie goes to the smaller label", {0, 1000}, {{"B", 400, 1000}, {"A", 0, 600}}, {"A", 0.6f}},
      {"overlaps add up per label", {0, 1000}, {{"A", 0, 300}, {"A", 500, 800}, {"B", 200, 900}}, {"B", 0.7f}},
      {"confidence is capped at 1", {0, 1000}, {{"A", 0, 1000}, {"A", 0, 1000}}, {"A", 1.0f}},
      {"touching turns add nothing", {1000, 2000}, {{"A", 0, 1000}, {"B", 1000, 1100}}, {"B", 0.1f}},
      {"labels compare as strings", {0, 1000}, {{"9", 0, 500}, {"10", 500, 1000}}, {"10", 0.5f}},
      {"a zero-length line inside a turn", {500, 500}, {{"A", 2000, 3000}, {"B", 0, 1000}}, {"B", 0.0f}},
      {"equally near: the earlier turn", {2000, 3000}, {{"A", 0, 1000}, {"B", 4000, 5000}}, {"A", 0.0f}},
      {"nearest by midpoint", {2000, 3000}, {{"A", 0, 1000}, {"B", 3200, 5000}}, {"B", 0.0f}},
      {"a reversed line takes the fallback", {900, 100}, {{"A", 0, 500}, {"B", 600, 1000}}, {"B", 0.0f}},
      {"turns in any order", {0, 1000}, {{"B", 5000, 6000}, {"A", 100, 200}}, {"A", 0.1f}},
  };
  for (const auto& c : cases) {
    const auto result = SpeakerAttribution::attribute({c.line}, c.turns);
    ASSERT_EQ(result.size(), 1u) << c.what;
    ASSERT_TRUE(result[0].has_value()) << c.what;
    EXPECT_EQ(result[0]->speaker, c.expected.speaker) << c.what;
    EXPECT_FLOAT_EQ(result[0]->confidence, c.expected.confidence) << c.what;
  }
}

TEST(SpeakerAttribution, NoTurnsAttributeNothingAndEveryLineKeepsItsPlace) {
  EXPECT_EQ(SpeakerAttribution::attribute({{0, 10}, {10, 20}}, {}),
            (std::vector<std::optional<Attribution>>{std::nullopt, std::nullopt}));
  EXPECT_TRUE(SpeakerAttribution::attribute({}, {{"A", 0, 10}}).empty());
  const auto both = SpeakerAttribution::attribute({{0, 100}, {900, 1000}}, {{"A", 0, 500}, {"B", 500, 1000}});
  EXPECT_EQ(both, (std::vector<std::optional<Attribution>>{Attribution{"A", 1.0f}, Attribution{"B", 1.0f}}));
}

TEST(SpeakerTurn, AbsentDiffersFromEmptyAndFromZero) {
  const SpeakerTurn bare("S1", 0, 100);
  EXPECT_EQ(bare, SpeakerTurn("S1", 0, 100));
  EXPECT_NE(bare, SpeakerTurn("S1", 0, 100, std::nullopt, std::vector<float>{}));
  EXPECT_NE(bare, SpeakerTurn("S1", 0, 100, 0.0f));
  EXPECT_NE(SpeakerTurn("S1", 0, 100, 0.5f, std::vector<float>{1, 2}),
            SpeakerTurn("S1", 0, 100, 0.5f, std::vector<float>{1, 3}));
}

}  // namespace
}  // namespace orlume
