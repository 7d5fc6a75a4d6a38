// The microphone's signal test and its behaviour without a sound server; recording against a
// real server is covered by the integration tests.
#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

struct PeakCase {
  const char* name;
  int64_t frames;
  int channels;
  std::vector<std::pair<int64_t, float>> samples;  // (index into the interleaved buffer, value)
  float expected;
};

TEST(MicAudioSource, PeakLooksAtEvenlySpacedFramesOfEveryChannel) {
  const PeakCase cases[] = {
      {"4096 frames: a loud sample between the examined frames is not seen", 4096, 1,
       {{0, 0.019f}, {16, 0.019f}, {17, 0.9f}, {4095, 0.9f}}, 0.019f},
      {"4096 frames: exactly the threshold at an examined frame", 4096, 1, {{32, 0.02f}}, 0.02f},
      {"negative samples count by their size", 4096, 1, {{48, -0.5f}}, 0.5f},
      {"the second channel of an interleaved stereo buffer", 4096, 2, {{2 * 64 + 1, 0.3f}, {2 * 65 + 1, 0.8f}}, 0.3f},
      {"below 256 frames every frame is examined", 255, 1, {{254, 0.7f}}, 0.7f},
      {"a silent buffer", 4096, 2, {}, 0.0f},
      {"no frames", 0, 1, {}, 0.0f},
  };
  for (const PeakCase& c : cases) {
    std::vector<float> buffer(static_cast<size_t>(std::max<int64_t>(c.frames, 1) * c.channels), 0.0f);
    for (const auto& [index, value] : c.samples) buffer[static_cast<size_t>(index)] = value;
    EXPECT_FLOAT_EQ(MicAudioSource::peakAmplitude(buffer.data(), c.frames, c.channels), c.expected) << c.name;
  }
  EXPECT_EQ(MicAudioSource::peakAmplitude(nullptr, 4096, 1), 0.0f);
  const float one = 1.0f;
  EXPECT_EQ(MicAudioSource::peakAmplitude(&one, 1, 0), 0.0f);
}

TEST(MicAudioSource, WithoutASoundServerStartFailsAndNothingIsReported) {
  testing::TemporaryDirectory dir;
  auto connection = std::make_shared<PulseConnection>(
      PulseConnection::Options{"unix:" + (dir / "no-server").string(), "orlume test", 2000});
  MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                     MicAudioSource::defaultVoicePeakThreshold);

  try {
    mic.start();
    FAIL() << "started without a sound server";
  } catch (const PulseError& error) {
    EXPECT_EQ(error.code(), PulseError::Code::noSoundServer);
    EXPECT_STREQ(error.what(), "no sound server");
  }
  EXPECT_FALSE(mic.isCapturingNow());
  EXPECT_FALSE(mic.isHealthy());
  EXPECT_EQ(mic.lastSignalAtNanos(), 0);
  mic.roll();  // not recording: no new segment is named
  EXPECT_FALSE(mic.currentSegment().has_value());
  mic.stop();
  EXPECT_FALSE(mic.isCapturingNow());
}

// What the capture controller reads to end a wait for an input: every piece of the server's
// news that the connection hears, one at a time, from none.
TEST(MicAudioSource, ItsDeviceNewsIsItsConnectionsCount) {
  testing::TemporaryDirectory dir;
  auto connection = std::make_shared<PulseConnection>(
      PulseConnection::Options{"unix:" + (dir / "no-server").string(), "orlume test", 2000});
  const MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                           MicAudioSource::defaultVoicePeakThreshold);
  EXPECT_EQ(mic.deviceNews(), std::optional<uint64_t>(0));
  connection->noteDeviceNews();
  EXPECT_EQ(mic.deviceNews(), std::optional<uint64_t>(1));
  connection->noteDeviceNews();
  EXPECT_EQ(mic.deviceNews(), std::optional<uint64_t>(2));
}

TEST(MicAudioSource, NoInputDeviceHasTheUsersWording) {
  EXPECT_STREQ(MicAudioSource::AudioError(MicAudioSource::AudioError::Code::noInputDevice).what(),
               "no usable audio input device (no sound server, or it offers no input)");
}

}  // namespace
}  // namespace orlume
