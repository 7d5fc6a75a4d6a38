#include "OrlumeCore/Observability/AudioClipGenerator.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

struct Clip {
  SF_INFO info{};
  std::vector<float> samples;
};

Clip readClip(const fs::path& file) {
  Clip clip;
  SNDFILE* in = sf_open(file.c_str(), SFM_READ, &clip.info);
  if (in == nullptr) throw std::runtime_error("cannot open " + file.string() + ": " + sf_strerror(nullptr));
  clip.samples.resize(static_cast<size_t>(clip.info.frames * clip.info.channels));
  sf_readf_float(in, clip.samples.data(), clip.info.frames);
  sf_close(in);
  return clip;
}

TEST(AudioClipGenerator, ToneIsA16BitBigEndianAIFFSineFromTheClipStart) {
  testing::TemporaryDirectory folder;
  AudioClipGenerator::writeTone(folder / "tone.aiff", 4, 22'050, 220, 0.03f);
  const Clip clip = readClip(folder / "tone.aiff");
  EXPECT_EQ(clip.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
  EXPECT_EQ(clip.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  EXPECT_EQ(clip.info.channels, 1);
  EXPECT_EQ(clip.info.samplerate, 22'050);
  ASSERT_EQ(clip.info.frames, 88'200);
  EXPECT_EQ(clip.samples[0], 0.0f);
  float peak = 0;
  for (const float sample : clip.samples) peak = std::max(peak, std::abs(sample));
  EXPECT_NEAR(peak, 0.03, 0.0005);
  // The phase runs on across the 4,096-frame chunks: compare a frame in a late chunk.
  for (const int64_t n : {int64_t{4095}, int64_t{4096}, int64_t{50'000}, int64_t{88'199}}) {
    const double expected = std::sin(2 * std::numbers::pi * 220 * static_cast<double>(n) / 22'050) * 0.03;
    EXPECT_NEAR(clip.samples[static_cast<size_t>(n)], expected, 1.0 / 32768) << n;
  }
}

TEST(AudioClipGenerator, SilenceReplacesAnEarlierFileAndZeroSecondsIsAnEmptyClip) {
  testing::TemporaryDirectory folder;
  const fs::path file = folder / "silence.aiff";
  std::ofstream(file) << "an earlier file that is not audio at all";
  AudioClipGenerator::writeSilence(file, 4, 22'050);
  Clip clip = readClip(file);
  ASSERT_EQ(clip.info.frames, 88'200);
  for (const float sample : clip.samples) ASSERT_EQ(sample, 0.0f);

  AudioClipGenerator::writeSilence(file, 0, 22'050);
  clip = readClip(file);
  EXPECT_EQ(clip.info.frames, 0);
  EXPECT_EQ(clip.info.samplerate, 22'050);
}

TEST(AudioClipGenerator, RefusesWhatNoClipCanBe) {
  testing::TemporaryDirectory folder;
  struct Case {
    fs::path file;
    double seconds;
    double sampleRate;
    AudioClipGenerator::ClipError::Code code;
  };
  const Case cases[] = {
      {folder / "clip.mp3", 1, 22'050, AudioClipGenerator::ClipError::Code::invalidFormat},
      {folder / "clip.aiff", 1, 0, AudioClipGenerator::ClipError::Code::invalidFormat},
      {folder / "clip.aiff", 1, 22'050.5, AudioClipGenerator::ClipError::Code::invalidFormat},
      {folder / "clip.aiff", NAN, 22'050, AudioClipGenerator::ClipError::Code::invalidFormat},
      {folder / "missing" / "clip.aiff", 1, 22'050, AudioClipGenerator::ClipError::Code::openFailed},
  };
  for (const Case& c : cases) {
    try {
      AudioClipGenerator::writeSilence(c.file, c.seconds, c.sampleRate);
      ADD_FAILURE() << c.file << " " << c.seconds << " " << c.sampleRate;
    } catch (const AudioClipGenerator::ClipError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
    }
  }
}

}  // namespace
}  // namespace orlume
