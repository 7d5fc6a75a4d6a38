// The three audio demonstrations against a private PulseAudio server of the test's own: speech
// from espeak-ng is played into the "speaker" sink (what the computer plays) and the "room"
// sink (which the microphone, an input over its monitor, hears) while a command records, and each command's report is
// checked line by line against the rows it wrote and the files it left, whose sound must be
// there. The spoken cues go to the same private server.
#include "orlumed/AudioCommands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/RecordedSound.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::PrivateSoundServer;

// Speech well above the monitor's digital silence.
constexpr double kSpeechRms = 0.01;

std::string kib(const fs::path& file) { return std::to_string(fs::file_size(file) / 1024); }

class AudioCommandsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.environment["PULSE_SERVER"] = server.address();
    // The cues run as their own program with this process's environment.
    if (const char* previous = std::getenv("PULSE_SERVER")) previousServer_ = previous;
    ::setenv("PULSE_SERVER", server.address().c_str(), 1);
    fs::create_directories(url.parent_path());
  }
  void TearDown() override {
    if (previousServer_) {
      ::setenv("PULSE_SERVER", previousServer_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }

  // Runs the command while the speech plays into each of `sinks`.
  CommandHarness::Result runWhilePlaying(const CommandArguments& arguments, const std::vector<std::string>& sinks) {
    std::vector<std::thread> players;
    for (const std::string& sink : sinks) players.emplace_back([this, sink] { server.play(speech, sink); });
    CommandHarness::Result result = harness.run(arguments);
    for (std::thread& player : players) player.join();
    return result;
  }

  std::vector<AudioSegment> segments() {
    auto pool = OrlumeStore::openReader(url, std::nullopt);
    return pool->read([](DatabaseConnection& db) { return AudioSegment::fetchAll(db); });
  }

  PrivateSoundServer server{PrivateSoundServer::Input::hearsRoom};
  CommandHarness harness;
  fs::path speech = server.speak("Remember to send the quarterly report to Maria before Friday afternoon.", "speech");
  fs::path url = harness.home() / "store" / "audio.sqlite";
  fs::path folder = url.parent_path() / "audio";

 private:
  std::optional<std::string> previousServer_;
};

TEST_F(AudioCommandsIntegration, AudioCaptureRecordsTheMicrophoneIntoOneRow) {
  const CommandHarness::Result result =
      runWhilePlaying({"audio-capture", url.string(), "2"}, {PrivateSoundServer::roomSink});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err, "");

  const std::vector<AudioSegment> rows = segments();
  ASSERT_EQ(rows.size(), 1u) << result.out;
  const AudioSegment& row = rows[0];
  const std::string id = std::to_string(row.id);
  EXPECT_EQ(row.source, "microphone");
  EXPECT_EQ(row.filePath, "audio/mic-" + id + ".caf");
  EXPECT_FALSE(row.transcribed);
  const fs::path file = folder / ("mic-" + id + ".caf");
  // As long as the sound the file holds.
  const testing::RecordedSound held = testing::readRecordedSound(file);
  ASSERT_GT(held.sampleRate, 0);
  EXPECT_EQ(row.durationMs, held.frames * 1000 / held.sampleRate);
  EXPECT_EQ(row.endedWallclock, row.id + held.frames * 1'000'000'000 / held.sampleRate);
  EXPECT_EQ(result.out,
            "audio-capture: recording mic for 2s \u2192 " + folder.string() +
                "\n\n\U0001F399\uFE0F  START TALKING NOW \u2014 recording 2s (switch devices anytime)\n\n"
                "audio-capture: segment " + id + "\n"
                "  file:   audio/mic-" + id + ".caf  (" + kib(file) + " KB)\n"
                "  format: " + std::to_string(*row.sampleRate) + " Hz, " + std::to_string(*row.channels) + " ch, " +
                std::to_string(*row.durationMs) + " ms\n"
                "  lifecycle events: audio_started, audio_stopped\n");

  const testing::RecordedSound sound = testing::readRecordedSound(file);
  EXPECT_GT(sound.rms, kSpeechRms);
  EXPECT_GE(sound.seconds(), 1.9);
}

TEST_F(AudioCommandsIntegration, SystemAudioCaptureRecordsWhatIsPlayedAndShowsItsDiagnostics) {
  const CommandHarness::Result result =
      runWhilePlaying({"system-audio-capture", url.string(), "2"}, {PrivateSoundServer::speakerSink});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err, "");

  const std::vector<AudioSegment> rows = segments();
  ASSERT_EQ(rows.size(), 1u) << result.out;
  const AudioSegment& row = rows[0];
  const std::string id = std::to_string(row.id);
  EXPECT_EQ(row.source, "system");
  const fs::path file = folder / ("system-" + id + ".caf");
  const testing::RecordedSound sound = testing::readRecordedSound(file);
  EXPECT_GT(sound.rms, kSpeechRms);
  EXPECT_GE(sound.seconds(), 1.9);

  // Every buffer went into the one segment, so the frames written are the file's frames.
  const std::regex diag("  diag: stream callbacks=([0-9]+), frames written=([0-9]+), lastError=none\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.out, match, diag)) << result.out;
  EXPECT_GT(std::stoll(match[1].str()), 0);
  EXPECT_EQ(std::stoll(match[2].str()), sound.frames);
  EXPECT_EQ(result.out,
            "system-audio-capture: recording system output for 2s \u2192 " + folder.string() +
                "\n\n\U0001F50A  CAPTURING SYSTEM AUDIO NOW \u2014 play a video or music for 2s\n\n" +
                match[0].str() +
                "  signal: receivingAudio\n"
                "system-audio-capture: segment " + id + "\n"
                "  file:   audio/system-" + id + ".caf  (" + kib(file) + " KB)\n"
                "  format: " + std::to_string(*row.sampleRate) + " Hz, 2 ch, " + std::to_string(*row.durationMs) +
                " ms\n"
                "  \u2192 play it back to confirm: paplay '" + file.string() + "'\n"
                "  lifecycle events: audio_started, audio_stopped\n");
}

TEST_F(AudioCommandsIntegration, TheEngineDemonstrationRecordsBothChannelsAndListsEveryRow) {
  const CommandHarness::Result result = runWhilePlaying(
      {"audio-engine-demo", url.string(), "2"}, {PrivateSoundServer::speakerSink, PrivateSoundServer::roomSink});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err, "");

  const std::vector<AudioSegment> rows = segments();
  ASSERT_EQ(rows.size(), 2u) << result.out;
  std::string finalised, listed;
  const AudioSegment* systemRow = nullptr;
  for (const AudioSegment& row : rows) {
    const fs::path file = folder / fs::path(*row.filePath).filename();
    const testing::RecordedSound sound = testing::readRecordedSound(file);
    EXPECT_GT(sound.rms, kSpeechRms) << row.source;
    EXPECT_FALSE(row.transcribed);
    if (row.source == "system") systemRow = &row;
    finalised += "    [audio] audio: segment " + row.source + " " + file.filename().string() + " (" +
                 std::to_string(*row.durationMs) + " ms)\n";
    listed += "  \u2022 " + row.source + " " + *row.filePath + "  " + std::to_string(*row.sampleRate) + "Hz/" +
              std::to_string(*row.channels) + "ch  " + std::to_string(*row.durationMs) + "ms  " + kib(file) + "KB\n";
  }
  ASSERT_NE(systemRow, nullptr);
  EXPECT_EQ(result.out,
            "audio-engine-demo: capturing system + mic for 2s \u2192 " + folder.string() +
                "\n"
                "    [audio] audio: resume (capture permitted)\n"
                "\n\U0001F50A\U0001F399\uFE0F  CAPTURING NOW \u2014 play something + talk for 2s (switch devices anytime)\n\n"
                "    [audio] audio: off \u2014 capture stops\n" +
                finalised + "audio-engine-demo: 2 segment row(s):\n" + listed +
                "  lifecycle events: audio_started, audio_started, audio_stopped, audio_stopped\n"
                "  \u2192 verify system audio: paplay '" +
                (folder / fs::path(*systemRow->filePath).filename()).string() + "'\n");
}

}  // namespace
}  // namespace orlume::daemon
