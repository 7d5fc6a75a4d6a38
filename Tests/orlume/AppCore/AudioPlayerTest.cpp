// The one-item player over a scripted store and a recording sound output: which loads may still
// start sound (only the newest, and none after a stop, so the moment window's player silencing
// this one also cancels its slow load), where playback starts, the reasons shown per item, and
// that every decrypted copy is deleted once its item stops, finishes, fails or goes stale.
#include "orlume/AppCore/AudioPlayer.hpp"

#include <gtest/gtest.h>

#include <map>

#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kSegmentStart = 1'000 * kSecond;

class RecordingOutput final : public SoundOutput {
 public:
  struct Played {
    std::filesystem::path file;
    double offset = 0;
    Finished finished;
    bool paused = false;
    bool stopped = false;
  };
  class Handle final : public SoundPlayback {
   public:
    explicit Handle(Played& played) : played_(played) {}
    ~Handle() override { played_.stopped = true; }
    void pause() override { played_.paused = true; }
    void resume() override { played_.paused = false; }

   private:
    Played& played_;
  };
  std::unique_ptr<SoundPlayback> play(const std::filesystem::path& file, double offsetSeconds, Finished finished) override {
    played.push_back(std::make_unique<Played>(Played{file, offsetSeconds, std::move(finished)}));
    return std::make_unique<Handle>(*played.back());
  }
  std::vector<std::unique_ptr<Played>> played;
};

class AudioPlayerTest : public ::testing::Test {
 protected:
  AudioPlayer::Services services() {
    return {.resolveEnv =
                [this] {
                  ++resolutions;
                  if (storeMissing) throw std::runtime_error("database file missing");
                  return AudioPlaybackEnv{};
                },
            .output = output,
            .executor = executor,
            .log = [this](std::string_view line) { log.emplace_back(line); },
            .loadSegment = [this](const AudioPlaybackEnv&, int64_t segmentId) {
              if (segmentId == 404) throw PlaybackError("audio aged out");
              if (segmentId == 500) throw std::runtime_error("database is locked");
              const std::string copy = "copy-" + std::to_string(++copies);
              live.insert(copy);
              return LoadedAudio(copy, 10.0, 1, kSegmentStart, [this, copy] { live.erase(copy); });
            }};
  }
  AudioPlayer::Status status() const { return player.status(); }

  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::vector<std::string> log;
  std::set<std::string> live;  // decrypted copies not yet deleted
  int copies = 0;
  int resolutions = 0;
  bool storeMissing = false;
  AudioPlayer player{services()};
};

TEST_F(AudioPlayerTest, ASlowLoadSilencedByTheTimelinePlayerNeverPlays) {
  // The app couples the players: the timeline player calls this stop() before it sounds.
  int timelineStops = 0;
  player.onWillPlay = [&] { ++timelineStops; };
  const auto timelinePlays = [&] { player.stop(); };

  player.toggle("line-1", 7, std::nullopt, kSegmentStart);
  EXPECT_EQ(timelineStops, 1);
  EXPECT_EQ(status(), AudioPlayer::Status::loading("line-1"));
  timelinePlays();
  EXPECT_EQ(status(), AudioPlayer::Status::idle());
  executor->drain();  // the slow load ends now
  EXPECT_EQ(status(), AudioPlayer::Status::idle());
  EXPECT_TRUE(output->played.empty());
  EXPECT_TRUE(live.empty());
}

TEST_F(AudioPlayerTest, PressingAgainWhileLoadingDiscardsTheFirstLoad) {
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->runBackground();  // first load done, not yet handed over
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->drain();
  ASSERT_EQ(output->played.size(), 1u);
  EXPECT_EQ(output->played[0]->file, "copy-2");
  EXPECT_EQ(live, std::set<std::string>{"copy-2"});
  EXPECT_EQ(status(), AudioPlayer::Status::playing("a"));
}

TEST_F(AudioPlayerTest, ToggleWalksPlayPauseResumeAndAnotherItemReplacesTheFirst) {
  int willPlay = 0;
  player.onWillPlay = [&] { ++willPlay; };
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->drain();
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  EXPECT_EQ(status(), AudioPlayer::Status::paused("a"));
  EXPECT_TRUE(output->played[0]->paused);
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  EXPECT_EQ(status(), AudioPlayer::Status::playing("a"));
  EXPECT_FALSE(output->played[0]->paused);

  player.toggle("b", 8, std::nullopt, kSegmentStart);
  EXPECT_TRUE(output->played[0]->stopped);
  EXPECT_EQ(live.count("copy-1"), 0u);
  EXPECT_EQ(willPlay, 2);
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::playing("b"));
  EXPECT_EQ(resolutions, 1);  // the environment is kept

  // The end of the file stops the item and deletes its copy.
  output->played[1]->finished(std::nullopt);
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::idle());
  EXPECT_TRUE(live.empty());
}

TEST_F(AudioPlayerTest, PlaybackStartsWhereTheItemSays) {
  struct Case {
    std::optional<int64_t> startMs;
    int64_t wallclock;
    double offset;
  };
  const Case cases[] = {
      {1500, 0, 1.5},
      {10'000, 0, 0},                        // at the segment's end: from its start
      {std::nullopt, kSegmentStart + 2 * kSecond + 500'000'000, 2.5},
      {std::nullopt, kSegmentStart - kSecond, 0},  // before the segment: from its start
  };
  for (const Case& c : cases) {
    player.toggle("x" + std::to_string(output->played.size()), 7, c.startMs, c.wallclock);
    executor->drain();
    EXPECT_DOUBLE_EQ(output->played.back()->offset, c.offset);
  }
}

TEST_F(AudioPlayerTest, FailuresShowTheirReasonBesideTheirOwnItemAndAreRetried) {
  storeMissing = true;
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::unavailable("a", "database unavailable"));
  EXPECT_TRUE(status().isFor("a"));
  EXPECT_FALSE(status().isFor("b"));
  EXPECT_EQ(log.back(), "Orlume audio playback: database unavailable \u2014 database file missing");

  storeMissing = false;
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::playing("a"));

  const std::pair<int64_t, std::string> failures[] = {{404, "audio aged out"}, {500, "playback failed"}};
  for (const auto& [segment, reason] : failures) {
    player.toggle("f", segment, std::nullopt, kSegmentStart);
    executor->drain();
    EXPECT_EQ(status(), AudioPlayer::Status::unavailable("f", reason));
  }
  EXPECT_EQ(log.back(), "Orlume audio playback: playback failed \u2014 database is locked");
  EXPECT_TRUE(live.empty());

  // A sound server that goes away shows on the playing item.
  player.toggle("g", 7, std::nullopt, kSegmentStart);
  executor->drain();
  output->played.back()->finished("no sound output: Connection refused");
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::unavailable("g", "playback failed"));
  EXPECT_TRUE(live.empty());
}

TEST_F(AudioPlayerTest, AFinishFromAnEarlierItemIsIgnored) {
  player.toggle("a", 7, std::nullopt, kSegmentStart);
  executor->drain();
  const SoundOutput::Finished first = output->played[0]->finished;
  player.toggle("b", 8, std::nullopt, kSegmentStart);
  executor->drain();
  first(std::nullopt);
  executor->drain();
  EXPECT_EQ(status(), AudioPlayer::Status::playing("b"));
}

}  // namespace
}  // namespace orlume::app
