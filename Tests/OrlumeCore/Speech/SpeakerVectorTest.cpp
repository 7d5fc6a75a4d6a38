#include "OrlumeCore/Speech/SpeakerVector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Speech/SpeakerRecognition.hpp"

namespace orlume {
namespace {

using Vector = std::vector<float>;

TEST(SpeakerVector, BytesAreLittleEndianFloatsAndTrailingBytesAreIgnored) {
  const std::vector<uint8_t> bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(SpeakerVector::encode(Vector{1.0f, -2.0f}), bytes);
  EXPECT_EQ(SpeakerVector::decode(bytes), (Vector{1.0f, -2.0f}));
  EXPECT_TRUE(SpeakerVector::encode(Vector{}).empty());
  EXPECT_TRUE(SpeakerVector::decode(std::vector<uint8_t>{0x00, 0x00, 0x80}).empty());
  EXPECT_EQ(SpeakerVector::decode(std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x41}), Vector{1.0f});

  Speaker speaker;
  EXPECT_EQ(speaker.vector(), std::nullopt);
  speaker.embedding = bytes;
  EXPECT_EQ(speaker.vector(), (Vector{1.0f, -2.0f}));
}

TEST(SpeakerVector, NormalizeLeavesWhatHasNoDirectionAlone) {
  EXPECT_EQ(SpeakerVector::normalize({3, 4}), (Vector{0.6f, 0.8f}));
  EXPECT_EQ(SpeakerVector::normalize({0, 0}), (Vector{0, 0}));
  EXPECT_EQ(SpeakerVector::normalize({}), Vector{});
  const Vector withNaN = SpeakerVector::normalize({std::numeric_limits<float>::quiet_NaN(), 1});
  EXPECT_TRUE(std::isnan(withNaN[0]));
  EXPECT_EQ(withNaN[1], 1.0f);
}

TEST(SpeakerVector, Cosine) {
  const struct {
    Vector a, b;
    float expected;
  } cases[] = {
      {{1, 0}, {1, 0, 0}, 0.0f},  {{0, 0}, {1, 0}, 0.0f},  {{}, {}, 0.0f},
      {{1, 0}, {2, 0}, 1.0f},     {{1, 0}, {-1, 0}, -1.0f}, {{1, 0}, {0, 3}, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SpeakerVector::cosine(c.a, c.b), c.expected);
}

TEST(SpeakerVector, CentroidIsTheMeanDirectionOfTheNonEmptyVectors) {
  EXPECT_EQ(SpeakerVector::centroid({{}, {}}), std::nullopt);
  EXPECT_EQ(SpeakerVector::centroid({}), std::nullopt);
  EXPECT_EQ(SpeakerVector::centroid({{1, 0}, {1, 0, 0}}), std::nullopt);
  EXPECT_EQ(SpeakerVector::centroid({{3, 4}, {}}), (Vector{0.6f, 0.8f}));
  EXPECT_EQ(SpeakerVector::centroid({{1, 0}, {-1, 0}}), (Vector{0, 0}));
  // Each vector counts by direction, not by length.
  const Vector mean = *SpeakerVector::centroid({{10, 0}, {0, 1}});
  EXPECT_NEAR(mean[0], mean[1], 1e-6f);
}

TEST(SpeakerVector, MergeIsAWeightedRunningMean) {
  const Vector merged = SpeakerVector::merge(Vector{1, 0}, 1, Vector{0, 1}, 1);
  EXPECT_NEAR(merged[0], 0.7071f, 1e-4f);
  EXPECT_NEAR(merged[1], 0.7071f, 1e-4f);
  const Vector heavy = SpeakerVector::merge(Vector{1, 0}, 3, Vector{0, 1}, 1);
  EXPECT_NEAR(heavy[0] / heavy[1], 3.0f, 1e-5f);
  EXPECT_EQ(SpeakerVector::merge(Vector{1, 0}, 1, Vector{0, 1, 0}, 1), (Vector{0, 1, 0}));
  EXPECT_EQ(SpeakerVector::merge(Vector{1, 0}, 0, Vector{0, 2}, 0), (Vector{0, 2}));
}

TEST(SpeakerRecognition, TheFirstOfTheMostSimilarWhenSimilarEnough) {
  using SpeakerRecognition::Match;
  const Vector query{1, 0};
  const struct {
    std::vector<SpeakerRecognition::Candidate> candidates;
    float threshold;
    Match expected;
  } cases[] = {
      {{}, 0.45f, Match::newSpeaker()},
      // cos = 0.6 exactly at the threshold is a match.
      {{{7, {0.6f, 0.8f}}}, 0.6f, Match::existing(7)},
      {{{3, {1, 1}}, {4, {2, 2}}}, 0.45f, Match::existing(3)},
      {{{3, {0.2f, 0.9798f}}}, 0.45f, Match::newSpeaker()},
      {{{3, {0, 1}}, {4, {1, 0.1f}}}, 0.45f, Match::existing(4)},
      {{{3, {std::numeric_limits<float>::quiet_NaN(), 1}}}, 0.45f, Match::newSpeaker()},
      {{{3, {1, 0, 0}}}, 0.0f, Match::existing(3)},  // cosine 0 for unequal lengths still reaches 0
  };
  for (const auto& c : cases) EXPECT_EQ(SpeakerRecognition::resolve(query, c.candidates, c.threshold), c.expected);
}

TEST(SpeakerKind, OnlyTheTwoWordsAreKinds) {
  EXPECT_EQ(speakerKindFromString("owner"), Speaker::Kind::owner);
  EXPECT_EQ(speakerKindFromString("remote"), Speaker::Kind::remote);
  EXPECT_EQ(speakerKindFromString("Remote"), std::nullopt);
  EXPECT_EQ(toString(Speaker::Kind::remote), "remote");
}

}  // namespace
}  // namespace orlume
