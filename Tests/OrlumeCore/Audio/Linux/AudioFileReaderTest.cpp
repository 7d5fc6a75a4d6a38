#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ThrownCode.hpp"

namespace orlume {
namespace {

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// A stereo segment with a 440 Hz sine of amplitude 0.5 on the left channel and silence right.
void writeLeftOnly(const std::filesystem::path& file, int64_t frames, uint32_t rate) {
  auto segment = CafSegmentFile::create(file, rate, 2);
  ASSERT_TRUE(segment);
  std::vector<float> samples(static_cast<size_t>(frames * 2), 0.0f);
  for (int64_t i = 0; i < frames; ++i) {
    samples[static_cast<size_t>(2 * i)] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
  }
  ASSERT_EQ(segment->append(samples.data(), frames), std::nullopt);
}

std::optional<AudioReadError::Code> readErrorCode(const std::function<void()>& body) {
  return testing::thrownCode<AudioReadError>(body);
}

class AudioFileReaderTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
};

TEST_F(AudioFileReaderTest, ReadsARecordingAtItsOwnRateInBlocksOfTheAskedSize) {
  const auto file = dir / "mic-1.caf";
  testing::writeToneSegment(file, 1.0, 440, 0.5, 48000, 2);  // 48,000 frames

  AudioFileReader reader(file);
  EXPECT_EQ(reader.sampleRate(), 48000);
  EXPECT_EQ(reader.channels(), 2);
  std::vector<std::vector<float>> planes;
  std::vector<int64_t> blocks;
  std::vector<float> left;
  while (const int64_t n = reader.read(planes, 16384)) {
    blocks.push_back(n);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0], planes[1]);
    left.insert(left.end(), planes[0].begin(), planes[0].end());
  }
  EXPECT_EQ(blocks, (std::vector<int64_t>{16384, 16384, 48000 - 2 * 16384}));
  EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2.0), 1e-3);
  EXPECT_EQ(reader.read(planes, 16384), 0);  // stays at the end
}

TEST_F(AudioFileReaderTest, ReadMonoResamplesTo16kAndAveragesTheChannels) {
  const auto both = dir / "system-1.caf";
  testing::writeToneSegment(both, 2.0, 440, 0.5, 48000, 2);
  const auto leftOnly = dir / "system-2.caf";
  writeLeftOnly(leftOnly, 96000, 48000);

  const std::vector<float> same = AudioFileReader::readMono(both);
  EXPECT_NEAR(static_cast<double>(same.size()), 32000.0, 64.0);
  EXPECT_NEAR(rms(same), 0.5 / std::sqrt(2.0), 5e-3);  // equal channels keep their level

  const std::vector<float> halved = AudioFileReader::readMono(leftOnly);
  EXPECT_NEAR(static_cast<double>(halved.size()), 32000.0, 64.0);
  EXPECT_NEAR(rms(halved), 0.25 / std::sqrt(2.0), 5e-3);  // the silent channel halves it
}

TEST_F(AudioFileReaderTest, ReadsACompactedAACFile) {
  const auto recording = dir / "mic-1.caf";
  testing::writeToneSegment(recording, 2.0, 440, 0.5, 48000, 1);
  const auto compacted = dir / "mic-1.m4a";
  FFmpegAudio::transcodeToAAC(recording, compacted, 24000, 48000);

  AudioFileReader native(compacted);
  EXPECT_EQ(native.sampleRate(), 24000);
  EXPECT_EQ(native.channels(), 1);

  const std::vector<float> samples = AudioFileReader::readMono(compacted);
  EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 2000.0);  // encoder priming and padding
  EXPECT_NEAR(rms(samples), 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(AudioFileReaderTest, AFileWithoutFramesReadsAsEmpty) {
  const auto file = dir / "mic-empty.caf";
  ASSERT_TRUE(CafSegmentFile::create(file, 48000, 1));
  AudioFileReader reader(file);
  std::vector<std::vector<float>> planes;
  EXPECT_EQ(reader.read(planes, 4096), 0);
  EXPECT_TRUE(AudioFileReader::readMono(file).empty());
}

TEST_F(AudioFileReaderTest, FilesThatHoldNoReadableAudioFailWithTheirReason) {
  std::ofstream(dir / "notes.caf") << "these are not samples, just words in a file\n";
  std::ofstream(dir / "empty.m4a").flush();
  testing::writeToneSegment(dir / "tone.caf", 0.1, 440, 0.5, 48000, 1);

  using Code = AudioReadError::Code;
  EXPECT_EQ(readErrorCode([&] { AudioFileReader reader(dir / "absent.caf"); }), Code::fileMissing);
  EXPECT_EQ(readErrorCode([&] { AudioFileReader::readMono(dir / "notes.caf"); }), Code::unreadable);
  EXPECT_EQ(readErrorCode([&] { AudioFileReader::readMono(dir / "empty.m4a"); }), Code::unreadable);
  EXPECT_EQ(readErrorCode([&] { AudioFileReader::readMono(dir / "tone.caf", 0); }), Code::decodeFailed);

  try {
    AudioFileReader reader(dir / "absent.caf");
  } catch (const AudioReadError& error) {
    EXPECT_STREQ(error.what(), "the audio file absent.caf is missing");
  }
}

}  // namespace
}  // namespace orlume
