// The system-audio source's signal test, its error texts and its behaviour without a sound
// server; recording against a real server is covered by the integration tests.
#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

struct SignalCase {
  const char* name;
  size_t size;
  std::vector<size_t> nonZero;  // offsets of bytes set to 1
  bool expected;
};

TEST(SystemAudioSource, SignalIsAnyNonZeroByteAmongTheExaminedOnes) {
  const SignalCase cases[] = {
      {"all zero", 4096, {}, false},
      {"one non-zero byte at an examined offset", 4096, {4}, true},
      {"the last examined offset", 4096, {4092}, true},
      {"a non-zero byte between examined offsets", 4096, {5, 4095}, false},
      {"every byte of a buffer under 2048 bytes is examined", 2047, {2046}, true},
      {"a small buffer", 10, {9}, true},
      {"an empty buffer", 0, {}, false},
  };
  for (const SignalCase& c : cases) {
    std::vector<std::byte> bytes(c.size, std::byte{0});
    for (size_t offset : c.nonZero) bytes[offset] = std::byte{1};
    EXPECT_EQ(SystemAudioSource::bufferHasSignal(bytes), c.expected) << c.name;
  }
}

TEST(SystemAudioSource, ErrorsDescribeThemselves) {
  using Code = SystemAudioSource::AudioError::Code;
  const std::pair<SystemAudioSource::AudioError, const char*> cases[] = {
      {{Code::tapFormatUnavailable, 3}, "tap format unavailable (3)"},
      {{Code::ioProcFailed, 7}, "IO proc create failed (7)"},
      {{Code::deviceStartFailed, 5}, "aggregate device start failed (5)"},
      {{Code::noSoundServer, 6}, "no sound server"},
  };
  for (const auto& [error, text] : cases) EXPECT_STREQ(error.what(), text);
}

TEST(SystemAudioSource, WithoutASoundServerStartCreatesNothing) {
  testing::TemporaryDirectory dir;
  auto connection = std::make_shared<PulseConnection>(
      PulseConnection::Options{"unix:" + (dir / "no-server").string(), "orlume test", 2000});
  int probes = 0;
  SystemAudioSource system(connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
                           SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos,
                           [&probes] {
                             ++probes;
                             return false;
                           });

  for (const auto& attempt : {&SystemAudioSource::start, &SystemAudioSource::listen}) {
    try {
      (system.*attempt)();
      FAIL() << "recorded without a sound server";
    } catch (const SystemAudioSource::AudioError& error) {
      EXPECT_EQ(error.code(), SystemAudioSource::AudioError::Code::noSoundServer);
      EXPECT_STREQ(error.what(), "no sound server");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "audio"));
  EXPECT_FALSE(system.isHealthy());
  EXPECT_FALSE(system.isCapturingNow());
  EXPECT_FALSE(system.nanosSinceLastSignal().has_value());
  EXPECT_EQ(system.lastSignalAtNanos(), 0);
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::notRunning);
  EXPECT_EQ(probes, 1);  // asked for every verdict, even one that cannot depend on it
  system.roll();
  EXPECT_FALSE(system.currentSegment().has_value());
  const SystemAudioSource::Diag diag = system.diagnostics();
  EXPECT_EQ(diag.calls, 0);
  EXPECT_EQ(diag.frames, 0);
  EXPECT_FALSE(diag.lastError.has_value());
  system.stop();
}

}  // namespace
}  // namespace orlume
