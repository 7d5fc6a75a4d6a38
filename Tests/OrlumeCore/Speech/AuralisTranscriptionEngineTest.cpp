#include "OrlumeCore/Speech/AuralisTranscriptionEngine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"

namespace orlume {
namespace {

using Segment = AuralisTranscriptionEngine::RecognizedSegment;

// Ten seconds at 16 kHz: a tone at about -13 dBFS for the first five, one at about -55 dBFS after.
AudioEnergyProbe twoLevels() {
  std::vector<float> samples(160'000);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double amplitude = i < 80'000 ? 0.3 : 0.0025;
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000));
  }
  return AudioEnergyProbe(16000, std::move(samples));
}

Segment loud(std::string text, float noSpeech = 0.1f) { return Segment{std::move(text), 1.0f, 2.0f, noSpeech, -0.3f}; }

TEST(AuralisTranscriptionEngine, DropsSpecialTokensFillersAndLikelyHallucinations) {
  const AudioEnergyProbe probe = twoLevels();
  struct Case {
    Segment segment;
    std::vector<TranscriptUtterance> expected;
  };
  const std::vector<Case> cases{
      {loud("<|en|><|0.00|>"), {}},
      {loud("  \n"), {}},
      {loud("[BLANK_AUDIO]"), {}},
      {loud(" [Music]"), {}},
      {loud("(silence)"), {}},
      {loud("[ Silence ]"), {}},
      {loud("[Applause]"), {}},
      {loud(" <|0.00|> Ship it on Friday.<|2.00|>\n"), {{"Ship it on Friday.", 1000, 2000}}},
      {loud("Thank you.", 0.5f), {}},
      {loud("Thank you.", 0.3f), {{"Thank you.", 1000, 2000}}},
      {Segment{"Ship it on Friday.", 6.0f, 7.0f, 0.1f, -0.3f}, {}},  // at -55 dBFS
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AuralisTranscriptionEngine::utterancesFrom({c.segment}, &probe), c.expected) << c.segment.text;
  }
}

TEST(AuralisTranscriptionEngine, RoundsTimesToMillisecondsHalvesAwayFromZero) {
  const auto utterances =
      AuralisTranscriptionEngine::utterancesFrom({Segment{"Hello there.", 1.2346f, 2.0f, 0.1f, -0.2f}}, nullptr);
  ASSERT_EQ(utterances.size(), 1u);
  EXPECT_EQ(utterances[0].startMs, 1235);
  EXPECT_EQ(utterances[0].endMs, 2000);
  EXPECT_EQ(utterances[0].confidence, std::nullopt);
}

TEST(AuralisTranscriptionEngine, DigitalSilenceYieldsNothing) {
  const AudioEnergyProbe silence(16000, std::vector<float>(32'000, 0.0f));
  EXPECT_TRUE(AuralisTranscriptionEngine::utterancesFrom({loud("Hello there.")}, &silence).empty());
}

TEST(AuralisTranscriptionEngine, AMissingModelWithoutAFetcherFailsAndTheNextCallTriesAgain) {
  int fetches = 0;
  AuralisTranscriptionEngine engine(SpeechModel{"absent", 1, ""}, "/nonexistent-models",
                                    [&fetches](const SpeechModel&, const std::filesystem::path&) {
                                      ++fetches;
                                      throw std::runtime_error("offline");
                                    });
  EXPECT_EQ(engine.name(), "auralis:absent");
  EXPECT_THROW(engine.transcribe("/nonexistent.caf"), std::runtime_error);
  EXPECT_THROW(engine.transcribe("/nonexistent.caf"), std::runtime_error);
  EXPECT_EQ(fetches, 2);
}

}  // namespace
}  // namespace orlume
