// The audio demonstrations without any sound server: what they print and record when nothing
// can start, where their scratch database lives, and how the seconds argument is read.
#include "orlumed/AudioCommands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

TEST(RecordingSeconds, TakesOnlyAWholeFiniteNumberAfterADatabasePath) {
  struct Case {
    CommandArguments arguments;
    double seconds;
  };
  const Case cases[] = {
      {{}, 5},
      {{"db.sqlite"}, 5},
      {{"db.sqlite", "2.7"}, 2.7},
      {{"db.sqlite", "1e1"}, 10},
      {{"db.sqlite", "0x1p3"}, 8},
      {{"db.sqlite", "0"}, 0},
      {{"db.sqlite", "-1.5"}, -1.5},
      {{"db.sqlite", "abc"}, 5},
      {{"db.sqlite", ""}, 5},
      {{"db.sqlite", " 2"}, 5},
      {{"db.sqlite", "2 "}, 5},
      {{"db.sqlite", "2s"}, 5},
      {{"db.sqlite", "inf"}, 5},
      {{"db.sqlite", "nan"}, 5},
      {{"db.sqlite", "1e300"}, 5},   // finite, but its whole part does not fit 64 bits
      {{"db.sqlite", "9.2e18"}, 9.2e18},
      {{"db.sqlite", "-9.3e18"}, 5},
      {{"--db", "3", "extra"}, 3},  // the first argument is the path whatever it holds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordingSeconds(c.arguments, 5), c.seconds) << ::testing::PrintToString(c.arguments);
  }
}

TEST(SilenceVerdictNames, AreTheVerdictsOwnNames) {
  const std::pair<AudioSilenceVerdict, std::string_view> names[] = {
      {AudioSilenceVerdict::notRunning, "notRunning"},         {AudioSilenceVerdict::warming, "warming"},
      {AudioSilenceVerdict::receivingAudio, "receivingAudio"}, {AudioSilenceVerdict::probablySilent, "probablySilent"},
      {AudioSilenceVerdict::silentNoSignal, "silentNoSignal"}, {AudioSilenceVerdict::signalLost, "signalLost"},
  };
  for (const auto& [verdict, name] : names) EXPECT_EQ(toString(verdict), name);
}

// Every test here points the commands (and the spoken cues, which run as their own program) at
// a sound server that does not exist.
class AudioCommandsWithoutSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string nowhere = "unix:" + (harness.home() / "no-sound-server").string();
    harness.environment["PULSE_SERVER"] = nowhere;
    if (const char* previous = std::getenv("PULSE_SERVER")) previousServer_ = previous;
    ::setenv("PULSE_SERVER", nowhere.c_str(), 1);
    fs::create_directories(url.parent_path());
  }
  void TearDown() override {
    if (previousServer_) {
      ::setenv("PULSE_SERVER", previousServer_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }

  size_t segmentRows(const fs::path& url) {
    auto pool = OrlumeStore::openReader(url, std::nullopt);
    return pool->read([](DatabaseConnection& db) { return AudioSegment::fetchAll(db).size(); });
  }

  CommandHarness harness;
  fs::path url = harness.home() / "store" / "audio.sqlite";

 private:
  std::optional<std::string> previousServer_;
};

TEST_F(AudioCommandsWithoutSoundServer, TheControllerDemonstrationsSayTheyFailedToStart) {
  const std::string folder = (url.parent_path() / "audio").string();
  struct Case {
    CommandArguments arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"audio-capture", url.string(), "2.7"},
       "audio-capture: recording mic for 2s \u2192 " + folder +
           "\naudio-capture: FAILED to start (no sound server? no input device?) \u2014 see capture_state_event\n"},
      {{"system-audio-capture", url.string(), "abc"},
       "system-audio-capture: recording system output for 5s \u2192 " + folder +
           "\nsystem-audio-capture: FAILED to start (no sound server? no output to listen to?) \u2014 see "
           "capture_state_event\n"},
  };
  for (const Case& c : cases) {
    const CommandHarness::Result result = harness.run(c.arguments);
    EXPECT_EQ(result.status, exitFailure) << c.arguments[0];
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  // Each failure is on record with its reason; no segment, no file.
  auto pool = OrlumeStore::openReader(url, std::nullopt);
  const std::vector<CaptureStateEvent> events =
      pool->read([](DatabaseConnection& db) { return CaptureStateEvent::fetchAll(db); });
  ASSERT_EQ(events.size(), 2u);
  for (const CaptureStateEvent& event : events) {
    EXPECT_EQ(event.kind, "audio_failed");
    EXPECT_NE(event.detail.value_or("").find("no sound server"), std::string::npos) << event.detail.value_or("");
  }
  EXPECT_EQ(segmentRows(url), 0u);
  EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
}

// Regression: "audio-capture db -5" recorded nothing and reported success.
TEST_F(AudioCommandsWithoutSoundServer, NoTimeToRecordIsAUsageErrorAndOpensNothing) {
  for (const std::string command : {"audio-capture", "system-audio-capture", "audio-engine-demo"}) {
    for (const std::string seconds : {"-5", "0", "-0.5"}) {
      const CommandHarness::Result result = harness.run({command, url.string(), seconds});
      EXPECT_EQ(result.status, exitUsage) << command << " " << seconds;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, command + ": the recording must last more than 0 seconds (got " + seconds +
                                ")\nusage: orlumed " + command + " [dbpath [seconds]]\n");
    }
  }
  EXPECT_FALSE(fs::exists(url));
}

TEST_F(AudioCommandsWithoutSoundServer, WithoutADatabasePathTheScratchDatabaseIsGoneAfterwards) {
  const CommandHarness::Result result = harness.run({"audio-capture"});
  EXPECT_EQ(result.status, exitFailure);
  const std::regex expected("audio-capture: recording mic for 5s \u2192 " + harness.temporaryFolder().string() +
                            "/(orlume-audio-4242-[^/\n]+)/audio\n"
                            "audio-capture: FAILED to start \\(no sound server\\? no input device\\?\\) \u2014 see "
                            "capture_state_event\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.out, match, expected)) << result.out;
  EXPECT_FALSE(fs::exists(harness.temporaryFolder() / match[1].str()));
  EXPECT_FALSE(fs::exists(harness.defaultDatabase()));
}

TEST_F(AudioCommandsWithoutSoundServer, TheEngineDemonstrationReportsWhatItHadAndEveryEvent) {
  const std::string folder = (url.parent_path() / "audio").string();
  {
    // A row of an earlier run, whose file is gone and whose optional fields are empty.
    auto pool = OrlumeStore::openWriter(url, std::nullopt);
    AudioSegment older(CaptureInstant{1'700'000'000'000'000'000, 0, 0, 0}, AudioSourceKind::microphone, std::nullopt,
                       std::nullopt, std::nullopt);
    pool->write([&](DatabaseConnection& db) { older.insert(db); });
  }

  const CommandHarness::Result result = harness.run({"audio-engine-demo", url.string(), "0.001"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err, "");
  // Each channel fails at least once; on a busy machine the engine's retries may fit in more
  // failed attempts before the stop, so their number is not fixed.
  const std::string head =
      "audio-engine-demo: capturing system + mic for 0s \u2192 " + folder +
      "\n"
      "    [audio] audio: resume (capture permitted)\n"
      "\n"
      "\U0001F50A\U0001F399\uFE0F  CAPTURING NOW \u2014 play something + talk for 0s (switch devices anytime)\n"
      "\n"
      "    [audio] audio: off \u2014 capture stops\n"
      "audio-engine-demo: 1 segment row(s):\n"
      "  \u2022 microphone ?  0Hz/0ch  0ms  ?KB\n";
  ASSERT_EQ(result.out.substr(0, head.size()), head);
  EXPECT_TRUE(std::regex_match(result.out.substr(head.size()),
                               std::regex("  lifecycle events: audio_failed, audio_failed, (audio_failed, )*"
                                          "audio_stopped, audio_stopped\n")))
      << result.out;
  EXPECT_EQ(segmentRows(url), 1u);
}

}  // namespace
}  // namespace orlume::daemon
