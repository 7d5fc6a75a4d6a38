// "selftest-audio" on small stores, output compared whole: the seam check around a covering
// segment (stitching at exactly 30 s, stopping at 30.1 s, an anchor past the file's end), the
// decode check with its seek and its failure reasons, the stats and meetings reports, and the
// encrypted path that leaves no decrypted copy behind.
#include "orlume/AppCore/AudioSelftest.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/AudioFixtures.hpp"
#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;

constexpr int64_t kMinute = 60 * kSecond;

class AudioSelftestTest : public ::testing::Test {
 protected:
  // The report names local days and times: the rows' noon is 2 March in UTC, not in every zone
  // the suite may run in.
  const testing::PinnedZone zone_{"UTC", "en_US"};

  void tone(const std::string& name, double seconds) {
    const fs::path file = harness.defaultDatabase().parent_path() / "audio" / name;
    fs::create_directories(file.parent_path());
    testing::writeToneSegment(file, seconds, 440, 0.5, 16000, 1);
  }
  // A 30 s system segment at noon whose file holds only its first 20 s, and one line 12.5 s in.
  void oneSegment(FixtureStore& store) {
    tone("a.caf", 20.0);
    store.segment({.id = kNoon, .source = "system", .ended = kNoon + 30 * kSecond, .filePath = "audio/a.caf"});
    store.transcript({.id = 1, .segmentId = kNoon, .wallclock = kNoon + 12'500'000'000, .text = "hello",
                      .startMs = 12'500});
  }
  AppHarness::Result selftest(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "selftest-audio");
    return harness.run(arguments);
  }

  AppHarness harness;
};

TEST_F(AudioSelftestTest, TheSeamStitchesAtThirtySecondsAndStopsPastThem) {
  const struct {
    int64_t gap;
    const char* verdict;
  } cases[] = {{30'000'000'000, "gap 30.0s (stitches)"}, {30'100'000'000, "gap 30.1s (stops \u2014 silence too long)"}};
  for (const auto& c : cases) {
    AppHarness fresh;
    {
      FixtureStore store(fresh.defaultDatabase(), std::nullopt);
      const fs::path file = fresh.defaultDatabase().parent_path() / "audio" / "a.caf";
      fs::create_directories(file.parent_path());
      testing::writeToneSegment(file, 20.0, 440, 0.5, 16000, 1);
      store.segment({.id = kNoon, .ended = kNoon + 30 * kSecond, .filePath = "audio/a.caf"});
      const int64_t next = kNoon + 30 * kSecond + c.gap;
      store.segment({.id = next, .source = "microphone", .durationMs = 5000, .filePath = "audio/a.caf"});
    }
    const AppHarness::Result result = fresh.run({"selftest-audio", "timeline", std::to_string(kNoon)});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "covering system segment " + std::to_string(kNoon) +
                              ": span 30.0s, file 20.0s, offset 0.0s OK\n"
                              "next seam: microphone segment " +
                              std::to_string(kNoon + 30 * kSecond + c.gap) + ", " + c.verdict + "\n");
  }
}

TEST_F(AudioSelftestTest, TheTimelineAnchorsOnTheLatestLineAndFlagsOffsetsPastTheFile) {
  {
    FixtureStore store(harness.defaultDatabase(), std::nullopt);
    oneSegment(store);
  }
  const std::string id = std::to_string(kNoon);
  EXPECT_EQ(selftest({"timeline"}).out, "covering system segment " + id +
                                            ": span 30.0s, file 20.0s, offset 12.5s OK\n"
                                            "next seam: none (end of recorded audio)\n");
  EXPECT_EQ(selftest({"timeline", std::to_string(kNoon + 25 * kSecond)}).out,
            "covering system segment " + id +
                ": span 30.0s, file 20.0s, offset 25.0s PAST FILE END\n"
                "next seam: none (end of recorded audio)\n");
  const AppHarness::Result uncovered = selftest({"timeline", std::to_string(kNoon - 1)});
  EXPECT_EQ(uncovered.status, 1);
  EXPECT_EQ(uncovered.out, "selftest-audio timeline FAILED \u2014 no covering segment at " + std::to_string(kNoon - 1) + "\n");
}

TEST_F(AudioSelftestTest, DecodeSeeksToTheLatestLineOrReportsWhyASegmentCannotPlay) {
  {
    FixtureStore store(harness.defaultDatabase(), std::nullopt);
    oneSegment(store);
    store.segment({.id = 7, .filePath = "audio/a.caf", .deletedAt = 1});
    store.segment({.id = 8});
  }
  const std::string id = std::to_string(kNoon);
  const AppHarness::Result latest = selftest({});
  EXPECT_EQ(latest.status, 0);
  EXPECT_EQ(latest.out, "decode OK \u2014 segment " + id +
                            ": 20.0s, 1ch, seek to 12.5s works; vault path exercised: plaintext\n");
  EXPECT_EQ(selftest({id}).out,
            "decode OK \u2014 segment " + id + ": 20.0s, 1ch, seek to 0.0s works; vault path exercised: plaintext\n");
  const struct {
    const char* id;
    const char* line;
  } failures[] = {{"7", "selftest-audio FAILED \u2014 segment 7: audio aged out\n"},
                  {"8", "selftest-audio FAILED \u2014 segment 8: audio not retained\n"},
                  {"+9", "selftest-audio FAILED \u2014 segment 9: no audio for this moment\n"}};
  for (const auto& f : failures) {
    const AppHarness::Result result = selftest({f.id});
    EXPECT_EQ(result.status, 1) << f.id;
    EXPECT_EQ(result.out, f.line);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(AudioSelftestTest, AStoreWithoutPlayableLinesSaysThereIsNothingToTest) {
  FixtureStore(harness.defaultDatabase(), std::nullopt).close();
  const AppHarness::Result decode = selftest({"anything"});
  EXPECT_EQ(decode.status, 1);
  EXPECT_EQ(decode.out, "selftest-audio: no transcribed segment with a retained file found \u2014 nothing to test\n");
  const AppHarness::Result timeline = selftest({"timeline", "soon"});
  EXPECT_EQ(timeline.status, 1);
  EXPECT_EQ(timeline.out, "selftest-audio timeline: no playable utterance to anchor on\n");
}

TEST_F(AudioSelftestTest, AnEncryptedStoreDecodesThroughTheVaultAndKeepsNoCopy) {
  const SymmetricKey key = harness.keyStore->loadOrCreate();
  {
    FixtureStore store(harness.defaultDatabase(), key);
    oneSegment(store);
    MediaVault(key, harness.home() / "sealing").encrypt(harness.defaultDatabase().parent_path() / "audio" / "a.caf");
  }
  EXPECT_EQ(selftest({}).out, "decode OK \u2014 segment " + std::to_string(kNoon) +
                                  ": 20.0s, 1ch, seek to 12.5s works; vault path exercised: encrypted "
                                  "(decrypt-to-temp)\n");
  EXPECT_EQ(selftest({"timeline"}).status, 0);
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_EQ(harness.keyStore->calls, 1);  // the fixture's own key, never a new one
}

TEST_F(AudioSelftestTest, ALoadThatFailsAmongSeveralLeavesNoDecryptedCopy) {
  const SymmetricKey key = harness.keyStore->loadOrCreate();
  {
    FixtureStore store(harness.defaultDatabase(), key);
    oneSegment(store);
    const fs::path audio = harness.defaultDatabase().parent_path() / "audio";
    const MediaVault vault(key, harness.home() / "sealing");
    vault.encrypt(audio / "a.caf");
    std::ofstream(audio / "bad.caf", std::ios::binary) << "sealed, but no sound";
    vault.encrypt(audio / "bad.caf");
    store.segment({.id = kNoon + kSecond, .source = "microphone", .ended = kNoon + 20 * kSecond,
                   .filePath = "audio/bad.caf"});
  }
  const AppHarness::Result result = selftest({"timeline"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "covering system segment " + std::to_string(kNoon) + ": span 30.0s, file 20.0s, offset 12.5s OK\n");
  EXPECT_EQ(result.err, "orlume selftest-audio: can't decode audio\n");
  EXPECT_TRUE(harness.decryptedCopies().empty());
}

TEST_F(AudioSelftestTest, StatsCountWhatCanStillBePlayed) {
  {
    FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.segment({.id = kNoon, .ended = kNoon + 30 * kSecond, .filePath = "audio/a.caf"});
    store.segment({.id = kNoon + kMinute, .deletedAt = kNoon});
    store.segment({.id = kNoon + 2 * kMinute, .transcribed = false});
    store.segment({.id = kNoon + 3 * kMinute, .filePath = "audio/b.caf", .transcribed = false});
    store.transcript({.id = 1, .segmentId = kNoon, .wallclock = kNoon + kSecond, .text = "one"});
    store.transcript({.id = 2, .segmentId = kNoon, .wallclock = kNoon + 2 * kSecond, .text = "two"});
    store.transcript({.id = 3, .segmentId = kNoon + kMinute, .wallclock = kNoon + kMinute, .text = "gone"});
    store.transcript({.id = 4, .segmentId = kNoon + 2 * kMinute, .wallclock = kNoon + 2 * kMinute, .text = "bare"});
    store.transcript({.id = 5, .segmentId = kNoon, .wallclock = kNoon + 3 * kSecond, .text = "x", .deletedAt = 1});
    store.exec("UPDATE transcript SET echo_of = 1 WHERE id = 2");
    store.meeting({.start = kNoon, .end = kNoon + 10 * kMinute, .title = "Standup"});
    store.meeting({.start = kNoon + 20 * kMinute, .end = kNoon + 30 * kMinute, .state = "dismissed"});
    store.job("transcription", "done", 1, std::nullopt);
    store.job("transcription", "done", 2, std::nullopt);
    store.job("transcription", "parked", 5, "whisper: " + std::string(250, 'e'));
    store.job("ocr", "parked", 3, std::nullopt);
    store.job("ocr", "parked", 4, std::nullopt);
    store.event(kNoon, "retention_evicted");
    store.event(kNoon, "retention_evicted");
    store.event(kNoon, "started");
  }
  const AppHarness::Result result = selftest({"stats"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "transcripts: 4 live \u2014 segment live+file: 2, tombstoned: 1, live-but-pathless: 1, dangling (no "
            "segment row): 0\n"
            "audio_segment: 2 live with file, 1 tombstoned\n"
            "sample tombstoned segment (for testing the aged-out path): " +
                std::to_string(kNoon + kMinute) +
                "\n"
                "live segments with file, by day (transcribed / not):\n"
                "  2026-03-02: 1 transcribed, 1 untranscribed\n"
                "playable utterances by day:\n"
                "  2026-03-02: 2\n"
                "recent meetings \u2014 transcript lines vs playable (the UI's exact join):\n"
                "  Mon 2 Mar 12:00 \"Standup\": 4 lines, 2 playable\n"
                "echo-flagged transcripts (#153): 1\n"
                "transcription jobs by state:\n"
                "  done: 2 (attempts 1\u20132)\n"
                "  parked: 1 (attempts 5\u20135)\n"
                "  most recent error: whisper: " +
                std::string(191, 'e') +
                "\n"
                "parked jobs by (type, last_error):\n"
                "  ocr | <null> | 2\n"
                "  transcription | whisper: " +
                std::string(71, 'e') +
                " | 1\n"
                "recent tombstone reasons (capture_state_event):\n"
                "  retention_evicted: 2\n");
}

TEST_F(AudioSelftestTest, MeetingsUnderAnHourApartGetTheGapLineBetweenThem) {
  {
    FixtureStore store(harness.defaultDatabase(), std::nullopt);
    const int64_t firstEnd = kNoon + 30 * kMinute;
    const int64_t secondStart = firstEnd + 59 * kMinute;
    const int64_t secondEnd = secondStart + 45 * kMinute;
    store.meeting({.start = kNoon, .end = firstEnd, .confidence = 0.876});
    store.meeting({.start = secondStart, .end = secondEnd, .state = "dismissed", .micSeconds = 0.9, .turns = 0});
    store.meeting({.start = secondEnd + 60 * kMinute, .end = secondEnd + 61 * kMinute});
    store.segment({.id = kNoon});
    store.transcript({.id = 1, .segmentId = kNoon, .wallclock = firstEnd, .text = "at the edge", .source = "microphone"});
    store.transcript({.id = 2, .segmentId = kNoon, .wallclock = firstEnd + 1, .text = "a", .source = "microphone"});
    store.transcript({.id = 3, .segmentId = kNoon, .wallclock = firstEnd + kMinute, .text = "b"});
    store.transcript({.id = 4, .segmentId = kNoon, .wallclock = firstEnd + 2 * kMinute, .text = "c"});
  }
  const AppHarness::Result result = selftest({"meetings"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "meeting 1: Mon 2 Mar 12:00:00 \u2192 Mon 2 Mar 12:30:00 (30min) [confirmed]\n"
            "  detect: two voices (conf 0.88) \u00b7 end: silence \u00b7 you 61s / them 120s / 7 turns\n"
            "  \u2514\u2500 gap to next: 3540s \u2014 utterances inside it: 1 mic, 2 system\n"
            "meeting 2: Mon 2 Mar 13:29:00 \u2192 Mon 2 Mar 14:14:00 (45min) [dismissed]\n"
            "  detect: two voices (conf 0.88) \u00b7 end: silence \u00b7 you 0s / them 120s / 0 turns\n"
            "meeting 3: Mon 2 Mar 15:14:00 \u2192 Mon 2 Mar 15:15:00 (1min) [confirmed]\n"
            "  detect: two voices (conf 0.88) \u00b7 end: silence \u00b7 you 61s / them 120s / 7 turns\n");
  EXPECT_EQ(selftest({"meetings", "2026-03-03"}).out, "no meetings on 2026-03-03\n");
  EXPECT_EQ(selftest({"meetings", "2026-03-02"}).out, result.out);
}

}  // namespace
}  // namespace orlume::app
