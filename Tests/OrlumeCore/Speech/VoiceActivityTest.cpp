#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

// Writes interleaved frames as a recorder's CAF segment.
void writeFrames(const std::filesystem::path& file, const std::vector<float>& interleaved, int channels,
                 uint32_t rate = 48000) {
  auto segment = CafSegmentFile::create(file, rate, channels);
  ASSERT_TRUE(segment);
  if (!interleaved.empty()) {
    ASSERT_EQ(segment->append(interleaved.data(), static_cast<int64_t>(interleaved.size()) / channels), std::nullopt);
  }
}

// A square wave of `amplitude`: its RMS is exactly the amplitude, however it is sampled.
std::vector<float> square(int64_t frames, float amplitude) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = (i / 2) % 2 == 0 ? amplitude : -amplitude;
  return samples;
}

class VoiceActivityTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
};

TEST_F(VoiceActivityTest, TheLoudestBlockDecidesAgainstTheThreshold) {
  writeFrames(dir / "silence.caf", std::vector<float>(48000, 0.0f), 1);
  writeFrames(dir / "quiet.caf", square(48000, 0.0032f), 1);  // -49.9 dBFS
  std::vector<float> loudLeft(2 * 48000, 0.0f);
  const std::vector<float> loud = square(48000, 0.0032f);
  for (size_t i = 0; i < loud.size(); ++i) loudLeft[2 * i] = loud[i];
  writeFrames(dir / "left.caf", loudLeft, 2);
  testing::writeToneSegment(dir / "tone.caf", 1.0, 440, 0.5, 48000, 2);
  std::ofstream(dir / "words.caf") << "not audio at all";
  writeFrames(dir / "empty.caf", {}, 1);

  const struct {
    const char* file;
    float threshold;
    bool voice;
  } cases[] = {
      {"silence.caf", -50, false}, {"silence.caf", -1000, false},  // digital silence, whatever the threshold
      {"quiet.caf", -50, true},    {"quiet.caf", -40, false},
      {"left.caf", -50, true},  // each channel is measured alone: the loud one decides
      {"tone.caf", -50, true},     {"tone.caf", -9.5, true},         {"tone.caf", -8.5, false},  // -9.03 dBFS
      {"absent.caf", -50, false},  {"words.caf", -50, false},        {"empty.caf", -50, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnergyVAD(c.threshold).hasVoice(dir / c.file), c.voice) << c.file << " at " << c.threshold;
  }
}

TEST_F(VoiceActivityTest, AFullBlockIsMeasuredOnEveryFourthSampleAndAShortOneOnAll) {
  // A single click in an otherwise silent file of one full 16,384-frame block and a short tail.
  const int64_t frames = EnergyVAD::blockFrames + 4095;
  const struct {
    int64_t clickAt;
    bool heard;
  } cases[] = {
      {0, true},                             // a sampled position of the full block
      {4, true},
      {1, false},                            // between two sampled positions: stride 4 misses it
      {EnergyVAD::blockFrames - 1, false},
      {EnergyVAD::blockFrames - 4, true},
      {EnergyVAD::blockFrames + 1, true},    // the tail holds fewer than 4,096 frames: stride 1
      {frames - 1, true},
  };
  for (const auto& c : cases) {
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    samples[static_cast<size_t>(c.clickAt)] = 1.0f;
    const auto file = dir / ("click-" + std::to_string(c.clickAt) + ".caf");
    writeFrames(file, samples, 1);
    EXPECT_EQ(EnergyVAD(-50).hasVoice(file), c.heard) << c.clickAt;
  }
}

TEST_F(VoiceActivityTest, TheProbeHoldsTheFileAsTheMeanOfItsChannels) {
  std::vector<float> loudLeft(2 * 96000, 0.0f);
  const std::vector<float> loud = square(96000, 0.5f);
  for (size_t i = 0; i < loud.size(); ++i) loudLeft[2 * i] = loud[i];
  writeFrames(dir / "left.caf", loudLeft, 2, 48000);

  const auto probe = AudioEnergyProbe::load(dir / "left.caf");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->sampleRate(), 48000);
  EXPECT_EQ(probe->samples().size(), 96000u);  // every frame, across block boundaries
  EXPECT_NEAR(probe->dbFS(0, 2), 20 * std::log10(0.25), 1e-3);  // averaging halves the loud channel
  EXPECT_NEAR(probe->dbFS(1.5, 1.75), 20 * std::log10(0.25), 1e-3);

  std::ofstream(dir / "words.caf") << "not audio at all";
  writeFrames(dir / "empty.caf", {}, 1);
  EXPECT_FALSE(AudioEnergyProbe::load(dir / "absent.caf"));
  EXPECT_FALSE(AudioEnergyProbe::load(dir / "words.caf"));
  EXPECT_FALSE(AudioEnergyProbe::load(dir / "empty.caf"));
}

TEST(AudioEnergyProbeTest, WindowLevels) {
  // One sample a second: indices are seconds. Even samples 1, odd ones 0.
  std::vector<float> alternating(10000);
  for (size_t i = 0; i < alternating.size(); i += 2) alternating[i] = 1.0f;
  const AudioEnergyProbe probe(1.0, alternating);
  const float halfPower = static_cast<float>(20 * std::log10(std::sqrt(0.5)));
  const struct {
    double start, end;
    float level;
  } cases[] = {
      {0, 8193, 0.0f},            // 8,193 samples: stride 2 takes the 4,097 ones
      {0, 8192, 0.0f},            // 8,192: stride 2 as well
      {0, 8191, halfPower},       // 8,191: stride 1 takes them all
      {0.5, 1.5, halfPower},      // floor and ceil widen the window to samples 0 and 1
      {1, 2, -160.0f},            // sample 1 alone is 0
      {10000, 10005, -160.0f},    // after the end
      {5, 3, -160.0f},            // end before start
      {7, 7, -160.0f},            // empty
      {-5, 1, 0.0f},              // clipped at the start
      {std::nan(""), 5, -160.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(probe.dbFS(c.start, c.end), c.level, 1e-3) << c.start << "-" << c.end;

  EXPECT_EQ(AudioEnergyProbe(48000, std::vector<float>(100, 1e-9f)).dbFS(0, 1), -160.0f);  // floor at -160
  EXPECT_EQ(AudioEnergyProbe(48000, {}).dbFS(0, 1), -160.0f);
}

}  // namespace
}  // namespace orlume
