// Playback through a real, private PulseAudio server: a short tone plays to its end and says
// so, a playback destroyed mid-way (even while paused) returns at once and reports nothing, and
// a server that cannot be reached arrives as a failure rather than silence.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Support/AudioFixtures.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "orlume/AppCore/SoundOutput.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  std::mutex mu;
  int calls = 0;
  std::optional<std::string> failure;
  SoundOutput::Finished callback() {
    return [this](std::optional<std::string> f) {
      std::lock_guard lock(mu);
      ++calls;
      failure = std::move(f);
    };
  }
  int count() {
    std::lock_guard lock(mu);
    return calls;
  }
};

class PulseSoundOutputIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeToneSegment(tone, 0.4, 440, 0.3, 48000, 2); }
  testing::TemporaryDirectory folder;
  std::filesystem::path tone = folder / "tone.caf";
};

TEST_F(PulseSoundOutputIntegrationTest, AToneFromAnOffsetPlaysToItsEnd) {
  testing::PrivateSoundServer server;
  const std::shared_ptr<SoundOutput> output = makePulseSoundOutput(server.address());
  Outcome outcome;
  const std::unique_ptr<SoundPlayback> playback = output->play(tone, 0.1, outcome.callback());
  ASSERT_TRUE(testing::waitForCondition([&] { return outcome.count() > 0; }, 10s));
  EXPECT_EQ(outcome.count(), 1);
  EXPECT_FALSE(outcome.failure.has_value()) << *outcome.failure;
}

TEST_F(PulseSoundOutputIntegrationTest, StoppingWhilePausedReportsNothing) {
  testing::PrivateSoundServer server;
  const std::shared_ptr<SoundOutput> output = makePulseSoundOutput(server.address());
  // Long enough to be still playing when the pause lands.
  const std::filesystem::path longTone = folder / "long.caf";
  testing::writeToneSegment(longTone, 2.0, 440, 0.3, 48000, 2);
  Outcome outcome;
  std::unique_ptr<SoundPlayback> playback = output->play(longTone, 0, outcome.callback());
  ASSERT_TRUE(testing::waitForCondition([&] { return !server.playbackStreamNames().empty(); }, 10s))
      << "the tone never reached the server";
  playback->pause();
  // Paused mid-way, the tone does not play on to its end: past its length nothing has reported.
  EXPECT_FALSE(testing::waitForCondition([&] { return outcome.count() > 0; }, 2500ms));
  playback.reset();
  EXPECT_EQ(outcome.count(), 0);
}

TEST_F(PulseSoundOutputIntegrationTest, AnUnreachableServerIsAFailure) {
  const std::shared_ptr<SoundOutput> output = makePulseSoundOutput("unix:" + (folder / "no-server").string());
  Outcome outcome;
  const std::unique_ptr<SoundPlayback> playback = output->play(tone, 0, outcome.callback());
  ASSERT_TRUE(testing::waitForCondition([&] { return outcome.count() > 0; }, 10s));
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_TRUE(outcome.failure->starts_with("no sound output")) << *outcome.failure;
}

}  // namespace
}  // namespace orlume::app
