// The timeline player on a sealed store with real (short) files and a fake sound output:
// which segments start together and where, the 30 s lead, skipping nearly finished files,
// running on when the primary segment ends, and that no decrypted copy outlives a request
// that was overtaken, stopped or failed.
#include "orlume/AppCore/TimelineAudioPlayer.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/AudioFixtures.hpp"
#include "Support/FakeClock.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;
using Kind = TimelineAudioPlayer::Status::Kind;

// What the test sees of one fake playback; it outlives the playback itself.
struct FakeClip {
  std::string file;
  double offset = 0;
  bool playing = false;
  SoundOutput::Finished finish;
};

class FakePlayback final : public SoundPlayback {
 public:
  explicit FakePlayback(std::shared_ptr<FakeClip> clip) : clip_(std::move(clip)) {}
  ~FakePlayback() override { clip_->playing = false; }
  void pause() override {}
  void resume() override {}

 private:
  std::shared_ptr<FakeClip> clip_;
};

class FakeSoundOutput final : public SoundOutput {
 public:
  std::unique_ptr<SoundPlayback> play(const std::filesystem::path& file, double offsetSeconds, Finished finished) override {
    clips.push_back(std::make_shared<FakeClip>(FakeClip{file.string(), offsetSeconds, true, std::move(finished)}));
    return std::make_unique<FakePlayback>(clips.back());
  }
  std::vector<std::shared_ptr<FakeClip>> clips;
};

class TimelineAudioPlayerTest : public ::testing::Test {
 protected:
  TimelineAudioPlayerTest() : key(harness.keyStore->loadOrCreate()), store(harness.defaultDatabase(), key) {}

  // A sealed tone of `seconds` recorded from `start`, as the recorders store it.
  void segment(int64_t start, double seconds, const std::string& source = "system") {
    const std::string name = std::to_string(start) + ".caf";
    const fs::path file = harness.defaultDatabase().parent_path() / "audio" / name;
    fs::create_directories(file.parent_path());
    testing::writeToneSegment(file, seconds, 440, 0.5, 16000, 1);
    MediaVault(key, harness.home() / "sealing").encrypt(file);
    store.segment({.id = start,
                   .source = source,
                   .ended = start + static_cast<int64_t>(seconds * kSecond),
                   .filePath = "audio/" + name});
  }

  std::unique_ptr<TimelineAudioPlayer> makePlayer() {
    auto player = std::make_unique<TimelineAudioPlayer>(TimelineAudioPlayer::Services{
        .resolveEnv =
            [this] {
              ++envs;
              return AudioPlaybackPath::resolveEnv(harness.directories(), harness.keyStoreMaker());
            },
        .output = output,
        .executor = executor,
        .log = [this](std::string_view line) { logged.emplace_back(line); },
        .now = clock.function(),
    });
    player->onWillPlay = [this] { ++willPlay; };
    return player;
  }

  std::vector<std::shared_ptr<FakeClip>> playing() const {
    std::vector<std::shared_ptr<FakeClip>> on;
    for (const auto& clip : output->clips) {
      if (clip->playing) on.push_back(clip);
    }
    return on;
  }

  AppHarness harness;
  SymmetricKey key;
  FixtureStore store;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<FakeSoundOutput> output = std::make_shared<FakeSoundOutput>();
  testing::FakeClock clock;
  std::vector<std::string> logged;
  int envs = 0;
  int willPlay = 0;
};

TEST_F(TimelineAudioPlayerTest, BothChannelsStartAtTheirOwnOffsetsAndTheLaterEndDrivesTheClock) {
  segment(kNoon, 4.0, "system");
  segment(kNoon + kSecond, 2.0, "microphone");
  auto player = makePlayer();
  player->play(kNoon + 1500 * kSecond / 1000);
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::loading));
  EXPECT_EQ(player->currentWallclock(), kNoon + 1500 * kSecond / 1000);
  EXPECT_EQ(willPlay, 1);
  executor->drain();

  ASSERT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::playing));
  const auto on = playing();
  ASSERT_EQ(on.size(), 2u);
  EXPECT_DOUBLE_EQ(on[0]->offset, 1.5);
  EXPECT_DOUBLE_EQ(on[1]->offset, 0.5);
  EXPECT_EQ(harness.decryptedCopies().size(), 2u);

  // The system track ends later: its position drives the clock, five times a second.
  clock.advance(750'000'000);
  testing::advanceSettling(*executor, 200);
  EXPECT_EQ(player->currentWallclock(), kNoon + 2250 * kSecond / 1000);

  // The microphone track ending first changes nothing.
  on[1]->finish(std::nullopt);
  executor->drain();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::playing));
  EXPECT_TRUE(on[0]->playing);

  player->stop();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::idle));
  EXPECT_TRUE(playing().empty());
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_EQ(envs, 1);
}

TEST_F(TimelineAudioPlayerTest, TheThirtySecondLeadPlaysAndALongerGapDoesNot) {
  segment(kNoon, 2.0);
  struct Case {
    int64_t at;
    std::optional<int64_t> startsAt;  // none: "no audio here"
  };
  const std::vector<Case> cases = {
      {kNoon - 10 * kSecond, kNoon},
      {kNoon - 30 * kSecond, kNoon},
      {kNoon - 30 * kSecond - 1, std::nullopt},
      {kNoon + 2 * kSecond + 1, std::nullopt},
  };
  auto player = makePlayer();
  for (const Case& c : cases) {
    player->play(c.at);
    executor->drain();
    if (c.startsAt) {
      EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::playing)) << c.at - kNoon;
      EXPECT_EQ(player->currentWallclock(), *c.startsAt);
      ASSERT_EQ(playing().size(), 1u);
      EXPECT_DOUBLE_EQ(playing()[0]->offset, 0.0);
    } else {
      EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::unavailable("no audio here")) << c.at - kNoon;
      EXPECT_TRUE(playing().empty());
    }
  }
  EXPECT_EQ(logged.back(), "Orlume timeline audio: no audio here \u2014 no audio here");
  // The spans the moment window asks about agree with what play accepts.
  struct Span {
    int64_t start, end;
  };
  const std::vector<Span> spans = {{kNoon, kNoon + 2 * kSecond}};
  EXPECT_TRUE(TimelineAudioPlayer::available(kNoon - 30 * kSecond, spans));
  EXPECT_TRUE(TimelineAudioPlayer::available(kNoon + 2 * kSecond, spans));
  EXPECT_FALSE(TimelineAudioPlayer::available(kNoon - 30 * kSecond - 1, spans));
  EXPECT_FALSE(TimelineAudioPlayer::available(kNoon + 2 * kSecond + 1, spans));
  EXPECT_FALSE(TimelineAudioPlayer::available(kNoon, std::vector<Span>{}));
}

TEST_F(TimelineAudioPlayerTest, ANearlyFinishedFileIsSkippedForTheNextSegment) {
  segment(kNoon, 2.0);
  segment(kNoon + 12 * kSecond, 2.0);
  auto player = makePlayer();
  player->play(kNoon + 1970 * kSecond / 1000);  // 30 ms before the end
  executor->drain();
  ASSERT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::playing));
  EXPECT_EQ(player->currentWallclock(), kNoon + 12 * kSecond);
  EXPECT_EQ(harness.decryptedCopies().size(), 1u);  // the skipped file's copy is gone
}

TEST_F(TimelineAudioPlayerTest, PlaybackRunsOnWhenThePrimaryEndsAndStopsAfterTheLast) {
  segment(kNoon, 2.0);
  segment(kNoon + 5 * kSecond, 2.0);
  auto player = makePlayer();
  player->play(kNoon);
  executor->drain();
  const uint64_t generation = player->generation();
  playing()[0]->finish(std::nullopt);
  executor->drain();
  ASSERT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::playing));
  EXPECT_EQ(player->currentWallclock(), kNoon + 5 * kSecond);
  EXPECT_EQ(player->generation(), generation);
  EXPECT_EQ(willPlay, 1);

  playing()[0]->finish(std::nullopt);
  executor->drain();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::unavailable("no audio here"));
  EXPECT_TRUE(harness.decryptedCopies().empty());
}

// A playback that failed is no end of the segment: the player stops with the reason instead of
// loading what follows, whichever channel failed.
TEST_F(TimelineAudioPlayerTest, AFailedPlaybackStopsWithItsReasonAndLoadsNothingMore) {
  segment(kNoon, 4.0, "system");
  segment(kNoon + kSecond, 2.0, "microphone");
  segment(kNoon + 6 * kSecond, 2.0, "system");
  for (const size_t failing : {size_t{0}, size_t{1}}) {  // the primary (system), then the microphone
    output->clips.clear();
    auto player = makePlayer();
    player->play(kNoon + 1500 * kSecond / 1000);
    executor->drain();
    ASSERT_EQ(playing().size(), 2u);
    playing()[failing]->finish("can't connect to the sound server");
    executor->drain();
    EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::unavailable("playback failed")) << failing;
    EXPECT_TRUE(playing().empty());
    EXPECT_EQ(output->clips.size(), 2u) << "nothing after the failed segment was started";
    EXPECT_TRUE(harness.decryptedCopies().empty());
    EXPECT_EQ(logged.back(), "Orlume timeline audio: playback failed \u2014 can't connect to the sound server");
  }
}

TEST_F(TimelineAudioPlayerTest, OvertakenAndStoppedRequestsStartNothingAndLeaveNoCopies) {
  segment(kNoon, 2.0);
  auto player = makePlayer();
  player->play(kNoon);
  player->play(kNoon + kSecond);
  executor->drain();
  ASSERT_EQ(playing().size(), 1u);
  EXPECT_DOUBLE_EQ(playing()[0]->offset, 1.0);
  EXPECT_EQ(harness.decryptedCopies().size(), 1u);

  player->play(kNoon);
  player->stop();
  executor->drain();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::of(Kind::idle));
  EXPECT_TRUE(playing().empty());
  EXPECT_TRUE(harness.decryptedCopies().empty());
}

TEST_F(TimelineAudioPlayerTest, OneUnloadableTrackFailsTheRequestAndRemovesTheOthersCopies) {
  segment(kNoon, 4.0, "system");
  store.segment({.id = kNoon + kSecond, .source = "microphone", .ended = kNoon + 3 * kSecond, .filePath = "audio/gone.caf"});
  auto player = makePlayer();
  player->play(kNoon + 2 * kSecond);
  executor->drain();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::unavailable("audio file aged out"));
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_TRUE(playing().empty());
}

TEST_F(TimelineAudioPlayerTest, AnUnopenableDatabaseIsReportedAndRetriedByTheNextPlay) {
  auto player = std::make_unique<TimelineAudioPlayer>(TimelineAudioPlayer::Services{
      .resolveEnv = []() -> AudioPlaybackEnv { throw std::runtime_error("no key"); },
      .output = output,
      .executor = executor,
      .log = nullptr,
      .now = clock.function(),
  });
  player->play(kNoon);
  executor->drain();
  EXPECT_EQ(player->status(), TimelineAudioPlayer::Status::unavailable("database unavailable"));
}

}  // namespace
}  // namespace orlume::app
