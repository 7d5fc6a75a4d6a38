// How much recorded sound waits for the speech model: the time the waiting segments cover (two
// channels at once count once; transcribed, deleted and unfinished segments not at all), the
// sentence at each size, and the note that speaks only while the model is missing.
#include "OrlumeCore/Speech/SoundAwaitingTranscription.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecondMs = 1'000;
constexpr int64_t kMinuteMs = 60 * kSecondMs;
constexpr int64_t kT = 1'710'255'600'000'000'000;

class SoundAwaitingTranscriptionTest : public ::testing::Test {
 protected:
  struct Segment {
    int64_t startMs = 0;  // after kT
    std::optional<int64_t> durationMs;
    bool transcribed = false;
    bool deleted = false;
    bool hasFile = true;
  };

  void add(const Segment& s) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                "duration_ms, file_path, transcribed, deleted_at) VALUES (?, 'microphone', 0, ?, 0, ?, ?, ?, ?)",
                ++lastId, kT + s.startMs * 1'000'000, s.durationMs,
                s.hasFile ? std::optional<std::string>("audio/x.caf") : std::nullopt, s.transcribed,
                s.deleted ? std::optional<int64_t>(kT) : std::nullopt);
    });
  }

  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  int64_t lastId = 0;
};

TEST_F(SoundAwaitingTranscriptionTest, CountsTheTimeCoveredOnceAndOnlyByFinishedLiveUntranscribedSegments) {
  EXPECT_EQ(SoundAwaitingTranscription::read(*db).coveredMs, 0);
  add({.startMs = 0, .durationMs = 10 * kMinuteMs});                 // microphone 0-10
  add({.startMs = 0, .durationMs = 10 * kMinuteMs});                 // the other channel, same time
  add({.startMs = 5 * kMinuteMs, .durationMs = 10 * kMinuteMs});     // overlaps to 15
  add({.startMs = 6 * kMinuteMs, .durationMs = 1 * kMinuteMs});      // inside what is counted
  add({.startMs = 20 * kMinuteMs, .durationMs = 3 * kMinuteMs});     // apart: 20-23
  add({.startMs = 30 * kMinuteMs, .durationMs = 9 * kMinuteMs, .transcribed = true});
  add({.startMs = 40 * kMinuteMs, .durationMs = 9 * kMinuteMs, .deleted = true});
  add({.startMs = 50 * kMinuteMs, .durationMs = 9 * kMinuteMs, .hasFile = false});
  add({.startMs = 60 * kMinuteMs, .durationMs = std::nullopt});      // still recording
  EXPECT_EQ(SoundAwaitingTranscription::read(*db).coveredMs, 18 * kMinuteMs);
}

TEST(SoundAwaitingTranscriptionSentence, ReadsEachSizeAsSpoken) {
  const std::string rest = " for transcription until the speech model is downloaded; nothing said in it can be found yet.";
  struct Case {
    int64_t coveredMs;
    std::optional<std::string> sentence;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{-5, std::nullopt},
                        Case{1, "Less than a minute of recorded sound waits" + rest},
                        Case{59 * kSecondMs, "Less than a minute of recorded sound waits" + rest},
                        Case{60 * kSecondMs, "1 minute of recorded sound waits" + rest},
                        Case{89 * kSecondMs, "1 minute of recorded sound waits" + rest},
                        Case{90 * kSecondMs, "2 minutes of recorded sound wait" + rest},
                        Case{119 * kMinuteMs, "119 minutes of recorded sound wait" + rest},
                        Case{120 * kMinuteMs, "About 2 hours of recorded sound wait" + rest},
                        Case{150 * kMinuteMs, "About 3 hours of recorded sound wait" + rest}}) {
    EXPECT_EQ(SoundAwaitingTranscription{c.coveredMs}.sentence(), c.sentence) << c.coveredMs;
  }
}

TEST_F(SoundAwaitingTranscriptionTest, TheNoteSpeaksOnlyWhileTheModelBesideTheStoreIsMissingOrPartial) {
  const SpeechModel model{.id = "test", .sizeBytes = 5, .sha1 = std::string(40, 'a')};
  EXPECT_EQ(soundAwaitingTranscriptionNote(*db, model), std::nullopt);  // nothing waits
  add({.startMs = 0, .durationMs = 3 * kMinuteMs});
  EXPECT_EQ(soundAwaitingTranscriptionNote(*db, model),
            "3 minutes of recorded sound wait for transcription until the speech model is downloaded; nothing said "
            "in it can be found yet.");
  const fs::path file = model.fileIn(folder / "models");
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "mod";  // a download cut short
  EXPECT_NE(soundAwaitingTranscriptionNote(*db, model), std::nullopt);
  std::ofstream(file) << "model";
  EXPECT_EQ(soundAwaitingTranscriptionNote(*db, model), std::nullopt);
}

TEST(SpeechModelInUseOrDefault, AMalformedValueMeansTheDefaultAsForTheDaemon) {
  EXPECT_EQ(speechModelInUseOrDefault(std::nullopt).id, defaultSpeechModelId);
  EXPECT_EQ(speechModelInUseOrDefault("nonsense").id, defaultSpeechModelId);
  EXPECT_EQ(speechModelInUseOrDefault("test,5," + std::string(40, 'a')).id, "test");
}

}  // namespace
}  // namespace orlume
