#include "OrlumeCore/Speech/TranscriptionQuality.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orlume {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TranscriptionQualityTest, NonSpeechAnnotations) {
  const struct {
    const char* text;
    bool annotation;
  } cases[] = {
      {"[Music]", true},      {"(laughs)", true}, {"[ inaudible ]", true}, {"  [BLANK_AUDIO]\n", true},
      {"()", true},           {"(x]", false},     {"[x)", false},          {"", false},
      {"  \n", false},        {"(", false},       {"hello (there)", false}, {"(hello) there", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TranscriptionQuality::isNonSpeechAnnotation(c.text), c.annotation) << c.text;
}

TEST(TranscriptionQualityTest, TheGatesInTheirOrder) {
  const std::optional<float> none;
  const struct {
    const char* text;
    float noSpeech;
    float logprob;
    std::optional<float> level;
    bool hallucination;
  } cases[] = {
      {"[BLANK_AUDIO]", 0.0f, 0.0f, -10.0f, true},  // annotation, whatever the figures
      {"...", 0.0f, 0.0f, none, true},              // no letter, no number
      {"♪♪", 0.0f, 0.0f, none, true},
      {"", 0.0f, 0.0f, none, true},
      {"42", 0.0f, 0.0f, none, false},  // a number is a word
      {"hello there", 0.1f, -0.2f, -55.0f, true},  // below the floor
      {"hello there", 0.1f, -0.2f, -50.0f, false},  // at the floor
      {"hello there", 0.1f, -0.2f, none, false},
      {"hello there", 0.6f, -1.0f, none, true},  // the recogniser doubts it
      {"hello there", 0.6f, -0.99f, none, false},
      {"Thank you.", 0.45f, -0.5f, none, true},  // stock phrase while unsure
      {"Thank you.", 0.4f, -0.5f, none, true},
      {"Thank you.", 0.39f, -0.5f, none, false},
      {"Thank you so much", 0.9f, -0.5f, none, false},
      {"THANKS FOR WATCHING!", 0.5f, -0.5f, none, true},
      {"you", 0.5f, -0.5f, none, true},
      {"bye", 0.5f, -0.5f, -20.0f, true},
      {"Please, subscribe", 0.5f, -0.5f, none, true},
      // Figures that are not numbers.
      {"Thank you.", kNaN, -2.0f, none, false},
      {"hello there", kNaN, -2.0f, -55.0f, true},  // the floor still applies
      {"hello there", 0.7f, kNaN, none, false},     // fails only the doubt rule
      {"thank you", 0.7f, kNaN, none, true},        // ... and goes on to the stock phrases
      {"hello there", 0.1f, -0.2f, kNaN, false},    // a level that is not a number passes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranscriptionQuality::isLikelyHallucination(c.text, c.noSpeech, c.logprob, c.level), c.hallucination)
        << c.text << " " << c.noSpeech << " " << c.logprob << " " << c.level.value_or(1);
  }
}

TEST(TranscriptionQualityTest, StockPhrasesAreTheEightNormalisedOnes) {
  const auto& phrases = TranscriptionQuality::stockConfabulations();
  EXPECT_EQ(phrases.size(), 8u);
  for (const char* p : {"thank you", "thanks", "thanks for watching", "thank you for watching", "you", "bye",
                        "please subscribe", "subscribe"}) {
    EXPECT_TRUE(phrases.contains(p)) << p;
  }
}

}  // namespace
}  // namespace orlume
