#include "orlumed/StorageCommands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/CommandHarness.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'700'000'000 * kSecond;

// The user's default database, encrypted under the harness's key, with the media beside it.
struct StorageCommandsTest : ::testing::Test {
  CommandHarness harness;
  fs::path base = harness.defaultDatabase().parent_path();
  std::shared_ptr<DatabasePool> pool;

  void SetUp() override {
    fs::create_directories(base / "audio");
    fs::create_directories(base / "video");
    pool = OrlumeStore::openWriterAutoKey(harness.defaultDatabase(), *harness.keyStore);
  }

  void file(const std::string& relativePath, int64_t bytes) {
    std::ofstream(base / relativePath) << std::string(static_cast<size_t>(bytes), 'x');
  }
  void chunk(int64_t start, std::optional<int64_t> end, int64_t frames, int64_t deduped, const std::string& path) {
    VideoChunk row(CaptureInstant{start, 1, 0, 1}, 1, path);
    row.endedWallclock = end;
    row.frameCount = frames;
    row.dedupedCount = deduped;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  }
  void segment(int64_t id, const std::string& path, bool transcribed, bool diarized = false) {
    AudioSegment row(CaptureInstant{id, 1, 0, 1}, AudioSourceKind::microphone, path, 48000, 1);
    row.endedWallclock = id + 3 * kSecond;
    row.transcribed = transcribed;
    row.diarized = diarized;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  }
  std::optional<AudioSegment> row(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id); });
  }
  MediaVault vault() { return MediaVault(harness.keyStore->loadOrCreate(), harness.temporaryFolder()); }
  // No trial encodings or decrypted copies are left anywhere the commands may write them.
  // (The vault's private folders may stay; nothing may be in them.)
  bool noTemporaryLeftovers() {
    for (const fs::path& folder : {harness.temporaryFolder(), base / "tmp"}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) return false;
      }
    }
    return true;
  }
};

TEST_F(StorageCommandsTest, VideoStatsReportsTheRetainedVideoAndItsProjection) {
  struct Case {
    std::string name;
    std::function<void()> fixture;
    std::string expected;
  };
  const Case cases[] = {
      {"no live chunk", [&] { chunk(kStart, kStart + kSecond, 3, 0, "video/gone.mov"); pool->write([](DatabaseConnection& c) { c.execute("UPDATE video_chunk SET deleted_at = 1"); }); },
       "video-stats: no retained chunks yet\n"},
      {"two chunks, one file gone",
       [&] {
         file("video/a.mov", 2'048'000);
         chunk(kStart, kStart + 100 * kSecond, 10, 30, "video/a.mov");
         chunk(kStart + 200 * kSecond, std::nullopt, 0, 0, "video/missing.mov");
       },
       "video-stats (#55 / #56):\n  chunks:        2\n  moments:       40  (10 retained + 30 deduped)\n"
       "  dedup saved:   75% of frames not re-encoded (#56)\n  on disk:       2.0 MB  (200 KB/retained-frame)\n"
       "  timeline span: 200 s\n  projected:     36.9 MB/hour  \u2192  295 MB / 8h\n"
       "  target:        ~300 MB / 8h (dominated by cadence + dedup, not codec alone)\n"},
      {"one open chunk without frames",
       [&] {
         file("video/b.mov", 1'000'000);
         chunk(kStart, std::nullopt, 0, 0, "video/b.mov");
       },
       "video-stats (#55 / #56):\n  chunks:        1\n  moments:       0  (0 retained + 0 deduped)\n"
       "  dedup saved:   0% of frames not re-encoded (#56)\n  on disk:       1.0 MB  (0 KB/retained-frame)\n"
       "  timeline span: 1 s\n  projected:     3600.0 MB/hour  \u2192  28800 MB / 8h\n"
       "  target:        ~300 MB / 8h (dominated by cadence + dedup, not codec alone)\n"},
  };
  for (const Case& c : cases) {
    pool->write([](DatabaseConnection& db) { db.execute("DELETE FROM video_chunk"); });
    c.fixture();
    const auto result = harness.run({"video-stats"});
    EXPECT_EQ(result.status, 0) << c.name << result.err;
    EXPECT_EQ(result.out, c.expected) << c.name;
  }
  // A path given first is the database; a missing one is the store's error, status 1.
  const auto missing = harness.run({"video-stats", (harness.home() / "none.sqlite").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("orlumed video-stats: "), std::string::npos);
}

TEST_F(StorageCommandsTest, BacklogCountsPendingWorkAndKeepsScenesOutOfTheTotal) {
  pool->write([](DatabaseConnection& c) {
    Moment(CaptureInstant{kStart, 1, 0, 1}, "app", "App", "w", std::nullopt, std::nullopt).insert(c);
    Moment(CaptureInstant{kStart + 1, 1, 0, 1}, "app", "App", "w", std::nullopt, std::nullopt).insert(c);
  });
  auto result = harness.run({"backlog"});
  EXPECT_EQ(result.status, 0);
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  total=(.*)\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.out, match, line)) << result.out;
  EXPECT_EQ(match[1], "0  transcribe=0 diarize=0 enrich=0(ocr=0+tx=0) summarize=0 | scene=2");

  segment(kStart, "audio/mic-1.caf", false);
  segment(kStart + 1, "audio/mic-2.caf", true);
  segment(kStart + 2, "audio/mic-3.caf", true, true);
  result = harness.run({"backlog", harness.defaultDatabase().string()});
  ASSERT_TRUE(std::regex_match(result.out, match, line)) << result.out;
  EXPECT_EQ(match[1], "2  transcribe=1 diarize=1 enrich=0(ocr=0+tx=0) summarize=0 | scene=2");
}

TEST_F(StorageCommandsTest, BacklogCountsOnlyMeetingsThatCanStillBeReviewed) {
  const auto meeting = [&](int64_t start, std::optional<int64_t> synthesizedAt, const char* state = "candidate") {
    pool->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock,\n"
          "  tz_offset, confidence, detect_reason, end_reason, mic_seconds, system_seconds, turn_count,\n"
          "  speaker_count, detected_at, state, synthesized_at)\n"
          "VALUES (0, 0, 0, ?, ?, 0, 0.9, 'r', 'e', 1, 1, 2, 2, 0, ?, ?)",
          start, start + 600 * kSecond, state, synthesizedAt);
    });
  };
  const auto line = [&](int64_t at, std::optional<int64_t> echoOf = std::nullopt) {
    pool->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO transcript (audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source,\n"
          "  enriched_at, echo_of) VALUES (?, 0, ?, 0, 'hello there', 'microphone', 1, ?)",
          kStart, at, echoOf);
    });
  };
  segment(kStart, "audio/mic-1.caf", true, true);
  meeting(kStart, std::nullopt);                             // has a line: counts
  line(kStart + 60 * kSecond);
  meeting(kStart + 3600 * kSecond, std::nullopt);            // no line at all: never reviewable
  meeting(kStart + 7200 * kSecond, std::nullopt);            // only an echo line
  line(kStart + 7260 * kSecond, 1);
  meeting(kStart + 10800 * kSecond, kStart);                 // marked reviewed without a summary
  line(kStart + 10860 * kSecond);
  meeting(kStart + 14400 * kSecond, std::nullopt, "dismissed");
  line(kStart + 14460 * kSecond);

  const auto result = harness.run({"backlog"});
  const std::regex format(R"(.*summarize=(\d+) .*\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.out, match, format)) << result.out;
  EXPECT_EQ(match[1], "1");
}

TEST(StorageCommandArguments, BacklogAndRetentionSweepFindTheirPathAndInterval) {
  struct Case {
    CommandArguments arguments;
    std::optional<std::string> backlogPath;
    std::optional<int64_t> watch;
    std::optional<std::string> sweepPath;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{"--watch"}, std::nullopt, 60, std::nullopt},
      {{"--watch", "0"}, std::nullopt, 1, "0"},
      {{"--watch", "1"}, std::nullopt, 1, "1"},
      {{"--watch", "30", "/tmp/t.sqlite"}, "/tmp/t.sqlite", 30, "30"},
      {{"--watch", "--dry-run"}, std::nullopt, 60, std::nullopt},
      {{"/tmp/t.sqlite", "--watch"}, "/tmp/t.sqlite", 60, "/tmp/t.sqlite"},
      {{"", "--watch", "5"}, "", 5, ""},
      {{"--video-mb", "500", "/tmp/a.sqlite"}, "/tmp/a.sqlite", std::nullopt, "/tmp/a.sqlite"},
      {{"--dry-run", "--audio-mb", "abc", "/tmp/b.sqlite"}, "abc", std::nullopt, "/tmp/b.sqlite"},
      {{"/tmp/c.sqlite", "--video-mb", "5"}, "/tmp/c.sqlite", std::nullopt, "/tmp/c.sqlite"},
  };
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(backlogDatabasePath(c.arguments), c.backlogPath) << name;
    EXPECT_EQ(backlogWatchSeconds(c.arguments), c.watch) << name;
    EXPECT_EQ(retentionSweepDatabasePath(c.arguments), c.sweepPath) << name;
  }
}

// Regression: a watch interval that could not be read silently became 60 s.
TEST_F(StorageCommandsTest, BacklogRefusesAWatchIntervalItCannotRead) {
  for (const std::string interval : {"-1", "abc", "1.5", "+5", "99999999999", "/tmp/t.sqlite"}) {
    const auto result = harness.run({"backlog", "--watch", interval});
    EXPECT_EQ(result.status, exitUsage) << interval;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "backlog: --watch " + interval +
                              " \u2014 the interval is a whole number of seconds, 0 to 9223372036\n"
                              "usage: orlumed backlog [--watch [seconds]] [dbpath]\n");
  }
}

TEST_F(StorageCommandsTest, RetentionSweepWithoutABudgetTouchesNothing) {
  const std::string noBudget =
      "retention-sweep: no budget given \u2014 pass --video-mb N and/or --audio-mb N (nothing deleted)\n";
  const fs::path elsewhere = harness.home() / "elsewhere.sqlite";
  for (const CommandArguments& arguments : {CommandArguments{}, CommandArguments{"--dry-run"}}) {
    CommandArguments words = {"retention-sweep", elsewhere.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto result = harness.run(words);
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(result.out, noBudget);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_FALSE(fs::exists(elsewhere));  // never opened
}

// Regression: an unusable budget was "ignored" and the sweep reported success.
TEST_F(StorageCommandsTest, RetentionSweepRefusesABudgetItCannotUse) {
  const std::pair<CommandArguments, std::string> cases[] = {
      {{"--video-mb", "-5"}, "--video-mb -5"},
      {{"--video-mb", "0"}, "--video-mb 0"},
      {{"--video-mb", "abc"}, "--video-mb abc"},
      {{"--video-mb", "99999999999999999999"}, "--video-mb 99999999999999999999"},
      {{"--video-mb", "99999999999999"}, "--video-mb 99999999999999"},  // fits as megabytes, not as bytes
      {{"--audio-mb"}, "--audio-mb"},
      {{"--video-mb", "5", "--audio-mb", "-3", "--dry-run"}, "--audio-mb -3"},
  };
  const fs::path elsewhere = harness.home() / "elsewhere.sqlite";
  for (const auto& [arguments, named] : cases) {
    CommandArguments words = {"retention-sweep", elsewhere.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto result = harness.run(words);
    EXPECT_EQ(result.status, exitUsage) << named;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "retention-sweep: " + named +
                              " \u2014 a budget is a whole number of megabytes, at least 1\n"
                              "usage: orlumed retention-sweep [dbpath] [--video-mb N] [--audio-mb N] [--dry-run]\n");
  }
  EXPECT_FALSE(fs::exists(elsewhere));  // never opened
}

TEST_F(StorageCommandsTest, RetentionSweepHonoursAPathAfterItsOptionsAndADryRunChangesNothing) {
  const fs::path other = harness.home() / "other" / "orlume.sqlite";
  fs::create_directories(other.parent_path() / "audio");
  pool = OrlumeStore::openWriter(other, std::nullopt);
  base = other.parent_path();
  file("audio/mic-1.m4a", 1'999'999);
  file("audio/mic-2.m4a", 900'000);
  segment(kStart, "audio/mic-1.m4a", true);
  segment(kStart + kSecond, "audio/mic-2.m4a", true);

  auto dry = harness.run({"retention-sweep", "--audio-mb", "1", "--dry-run", other.string()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "  retention: would age out 1 item(s), would free 1 MB\nretention-sweep [dry-run, nothing deleted]"
                     ":\n  video: would age out 0 chunk(s), would free 0 MB\n"
                     "  audio: would age out 1 segment(s), would free 1 MB\n");
  EXPECT_TRUE(fs::exists(base / "audio/mic-1.m4a"));
  EXPECT_FALSE(row(kStart)->deletedAt);

  auto real = harness.run({"retention-sweep", "--audio-mb", "1", other.string()});
  EXPECT_EQ(real.out, "  retention: aged out 1 item(s), freed 1 MB\nretention-sweep:\n"
                      "  video: aged out 0 chunk(s), freed 0 MB\n  audio: aged out 1 segment(s), freed 1 MB\n");
  EXPECT_FALSE(fs::exists(base / "audio/mic-1.m4a"));
  EXPECT_TRUE(row(kStart)->deletedAt);
  EXPECT_FALSE(row(kStart + kSecond)->deletedAt);
  EXPECT_FALSE(fs::exists(harness.defaultDatabase().parent_path() / "audio/mic-1.m4a"));
}

TEST_F(StorageCommandsTest, CompactAudioSampleModeEncodesOneFileAndTouchesNoDatabase) {
  const fs::path source = harness.home() / "in.caf";
  const fs::path destination = harness.home() / "out.m4a";
  testing::writeToneSegment(source, 4.0, 440, 0.25);
  const auto result = harness.run({"compact-audio", "--sample", source.string(), destination.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  // Both sizes as read, the small result too (never "0 MB").
  EXPECT_TRUE(std::regex_match(result.out, std::regex("compact-audio --sample: [1-9][0-9.]* (kB|MB) \u2192 [1-9][0-9]* kB "
                                                      "\\(\u22129[0-9]%\\)  " +
                                                      destination.string() + "\n")))
      << result.out;
  EXPECT_GT(fs::file_size(destination), 0u);

  const auto failed = harness.run({"compact-audio", "--sample", (harness.home() / "none.caf").string(), destination.string()});
  EXPECT_EQ(failed.status, 1);
  // With one path only it is the batch's dry run on the user's database.
  const auto batch = harness.run({"compact-audio", "--sample", source.string()});
  EXPECT_EQ(batch.out, "compact-audio: 0 candidate segment(s) [dry-run]\n"
                       "compact-audio: 0 done, 0 failed \u2014 0 bytes \u2192 0 bytes (\u22120%)  [dry-run, nothing changed]\n");
}

TEST_F(StorageCommandsTest, CompactAudioReportsAMissingKeyAndMakesNoNewOne) {
  segment(kStart, "audio/mic-100.caf.enc", true);
  pool.reset();
  harness.keyStore = std::make_shared<testing::CountingKeyStore>();  // the keyring lost the key
  for (const bool apply : {false, true}) {
    const auto result = apply ? harness.run({"compact-audio", "--apply"}) : harness.run({"compact-audio"});
    EXPECT_EQ(result.status, 1) << apply;
    EXPECT_EQ(result.out, "") << apply;
    EXPECT_NE(result.err.find("master key missing"), std::string::npos) << result.err;
  }
  EXPECT_EQ(harness.keyStore->calls, 0);
  EXPECT_FALSE(harness.keyStore->load().has_value());
}

TEST_F(StorageCommandsTest, CompactAudioMeasuresInADryRunAndReplacesSealedSegmentsWithApply) {
  testing::writeToneSegment(base / "audio/mic-100.caf", 3.0, 440, 0.25, 48000, 2);
  vault().encrypt(base / "audio/mic-100.caf");
  segment(kStart, "audio/mic-100.caf.enc", true);
  segment(kStart + 1, "audio/mic-200.caf", true);  // its file is gone
  segment(kStart + 2, "audio/mic-300.caf", false);
  segment(kStart + 3, "audio/mic-400.m4a", true);

  const auto dry = harness.run({"compact-audio"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::regex dryReport(
      "compact-audio: 2 candidate segment\\(s\\) \\[dry-run\\]\n"
      "  #" + std::to_string(kStart) + ": [1-9][0-9.]* (kB|MB) \u2192 [1-9][0-9]* kB\n"
      "  #" + std::to_string(kStart + 1) + ": FAILED \u2014 [^\n]+\n"
      "compact-audio: 1 done, 1 failed \u2014 [1-9][0-9.]* (kB|MB) \u2192 [1-9][0-9]* kB \\(\u22129[0-9]%\\)  "
      "\\[dry-run, nothing changed\\]\n");
  EXPECT_TRUE(std::regex_match(dry.out, dryReport)) << dry.out;
  EXPECT_EQ(row(kStart)->filePath, "audio/mic-100.caf.enc");
  EXPECT_TRUE(fs::exists(base / "audio/mic-100.caf.enc"));
  EXPECT_TRUE(noTemporaryLeftovers());

  // Beside a running daemon only the dry run goes ahead.
  harness.daemonRunning = true;
  const auto refused = harness.run({"compact-audio", "--apply"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("stop it first"), std::string::npos);
  EXPECT_EQ(harness.run({"compact-audio", "--limit", "1"}).status, 0);
  harness.daemonRunning = false;

  const auto applied = harness.run({"compact-audio", "--apply"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(applied.out.starts_with("compact-audio: 2 candidate segment(s) [APPLY]\n")) << applied.out;
  EXPECT_TRUE(std::regex_search(applied.out, std::regex("compact-audio: 1 done, 1 failed \u2014 [1-9][0-9.]* (kB|MB) \u2192 "
                                                        "[1-9][0-9]* kB \\(\u2212")))
      << applied.out;
  EXPECT_EQ(applied.out.find("dry-run"), std::string::npos);
  EXPECT_EQ(row(kStart)->filePath, "audio/mic-100.m4a.enc");
  EXPECT_FALSE(fs::exists(base / "audio/mic-100.caf.enc"));
  EXPECT_FALSE(fs::exists(base / "audio/mic-100.m4a"));
  EXPECT_TRUE(row(kStart)->transcribed);
  const auto decoded = vault().withDecryptedFile(base / "audio/mic-100.m4a.enc",
                                                 [](const fs::path& plain) { return testing::decodeAudio(plain); });
  EXPECT_NEAR(decoded.seconds(), 3.0, 0.05);
  EXPECT_TRUE(noTemporaryLeftovers());

  const auto none = harness.run({"compact-audio", "--limit", "0"});
  EXPECT_EQ(none.out, "compact-audio: 0 candidate segment(s) [dry-run]\n"
                      "compact-audio: 0 done, 0 failed \u2014 0 bytes \u2192 0 bytes (\u22120%)  [dry-run, nothing changed]\n");
}

TEST_F(StorageCommandsTest, PurgeRemovesUntranscribedSegmentsOnlyWithApplyAndRecordsEachForgetting) {
  const std::string empty = "purge-untranscribed-audio: 0 untranscribed segment(s), 0 MB [dry-run]\n"
                            "  dry-run \u2014 nothing deleted. Re-run with --apply (stop the daemon first).\n";
  EXPECT_EQ(harness.run({"purge-untranscribed-audio"}).out, empty);
  EXPECT_EQ(harness.run({"purge-untranscribed-audio", "--apply"}).out,
            "purge-untranscribed-audio: 0 untranscribed segment(s), 0 MB [APPLY]\n"
            "purge-untranscribed-audio: deleted 0 segment(s), freed 0 MB\n");

  file("audio/mic-1.caf", 1'500'000);
  file("audio/mic-3.caf", 10);
  segment(kStart, "audio/mic-1.caf", false);
  segment(kStart + 1, "audio/mic-2.caf", false);  // file already gone
  segment(kStart + 2, "audio/mic-3.caf", true);
  const auto dry = harness.run({"purge-untranscribed-audio"});
  EXPECT_EQ(dry.out, "purge-untranscribed-audio: 2 untranscribed segment(s), 1 MB [dry-run]\n"
                     "  dry-run \u2014 nothing deleted. Re-run with --apply (stop the daemon first).\n");
  EXPECT_TRUE(fs::exists(base / "audio/mic-1.caf"));

  harness.daemonRunning = true;
  EXPECT_EQ(harness.run({"purge-untranscribed-audio", "--apply"}).status, 1);
  EXPECT_TRUE(fs::exists(base / "audio/mic-1.caf"));
  harness.daemonRunning = false;

  const auto applied = harness.run({"purge-untranscribed-audio", "--apply"});
  EXPECT_EQ(applied.out, "purge-untranscribed-audio: 2 untranscribed segment(s), 1 MB [APPLY]\n"
                         "purge-untranscribed-audio: deleted 2 segment(s), freed 1 MB\n");
  EXPECT_FALSE(fs::exists(base / "audio/mic-1.caf"));
  EXPECT_TRUE(fs::exists(base / "audio/mic-3.caf"));
  EXPECT_TRUE(row(kStart)->deletedAt);
  EXPECT_TRUE(row(kStart + 1)->deletedAt);
  EXPECT_FALSE(row(kStart + 2)->deletedAt);
  const auto events = pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "user_forget");
  EXPECT_EQ(events[0].detail, "purge-untranscribed audio " + std::to_string(kStart));
  EXPECT_EQ(events[1].detail, "purge-untranscribed audio " + std::to_string(kStart + 1));
  EXPECT_EQ(*row(kStart)->deletedAt, events[0].capturedWallclock);
}

}  // namespace
}  // namespace orlume::daemon
