// The one-item player end to end: a sealed segment of an encrypted store is decrypted into the
// private runtime folder, played through a real (private) PulseAudio server to its end, and its
// copy deleted when it finishes; a stop mid-way deletes it at once.
#include <gtest/gtest.h>

#include "Support/AudioFixtures.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/WaitForCondition.hpp"
#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;

class AudioPlayerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const SymmetricKey key = harness.keyStore->loadOrCreate();
    testing::FixtureStore store(harness.defaultDatabase(), key);
    const auto file = harness.defaultDatabase().parent_path() / "audio" / "sealed.caf";
    std::filesystem::create_directories(file.parent_path());
    testing::writeToneSegment(file, 0.6, 440, 0.3, 48000, 1);
    MediaVault(key, harness.home() / "sealing").encrypt(file);
    store.segment({.id = 10, .filePath = "audio/sealed.caf"});
  }
  // Runs what the player handed to the main thread until `holds`, or the deadline.
  bool runUntil(const std::function<bool()>& holds) {
    return testing::waitForCondition([&] {
      executor->drain();
      return holds();
    }, 10s);
  }

  testing::AppHarness harness;
  testing::PrivateSoundServer sound;
  testing::EnvironmentVariable server{"PULSE_SERVER", sound.address()};
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::vector<std::string> log;
  AudioPlayer player{AudioPlayer::productServices(harness.directories(), harness.keyStoreMaker(), executor,
                                                  [this](std::string_view line) { log.emplace_back(line); })};
};

TEST_F(AudioPlayerIntegrationTest, ASealedSegmentPlaysToItsEndAndItsCopyGoes) {
  player.toggle("line", 10, 100, 0);
  executor->drain();
  ASSERT_EQ(player.status(), AudioPlayer::Status::playing("line")) << (log.empty() ? "" : log.back());
  EXPECT_EQ(harness.decryptedCopies().size(), 1u);
  ASSERT_TRUE(runUntil([&] { return player.status() == AudioPlayer::Status::idle(); }));
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(AudioPlayerIntegrationTest, AStopMidwayDeletesTheCopyAtOnce) {
  player.toggle("line", 10, std::nullopt, 0);
  executor->drain();
  ASSERT_EQ(player.status(), AudioPlayer::Status::playing("line"));
  player.stop();
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_EQ(player.status(), AudioPlayer::Status::idle());
}

}  // namespace
}  // namespace orlume::app
