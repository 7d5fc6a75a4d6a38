// A microphone unplugged while the daemon records it, on PulseAudio and on PipeWire's PulseAudio
// server: the real capture engine, microphone source, database and vault, and a virtual input
// (the monitor of the "room" sink remapped as the input "headset") removed mid-segment while
// speech plays into it; the same for system audio when its output goes, and for the microphone
// when the sound server itself goes. The segment under way is finished at once, sealed, with a row that says
// how much sound its file holds and a transcription job; plugged in again, the input is
// recorded into a new segment as soon as the sound server announces it. Each step waits for the
// sound it needs (the first buffer, the speech heard) rather than for a span of time: a
// server whose null sink hands over its first seconds late and in one block must neither cut
// the segment nor fail the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"
#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"
#include "OrlumeCore/Audio/SegmentedAudioCaptureEngine.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/RecordedSound.hpp"
#include "Support/RecordingAudioGapSink.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::PrivateSoundServer;
using testing::waitForCondition;

constexpr const char* kHeadset = "headset";
// How long a wait for an event may take before the test gives up: generous, since the machine
// may be busy; what is waited for ends the wait as soon as it happens.
constexpr auto kCeiling = 30s;
// A stall threshold no test outlives: what finishes a segment then is the stream's own end.
constexpr int64_t kNeverStalls = 3'600'000'000'000;

class AudioInputRemovedIntegration : public ::testing::TestWithParam<Server::Kind> {
 protected:
  Server server{Server::Input::none, GetParam()};
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);
  std::shared_ptr<const MediaVault> vault = [this] {
    fs::create_directories(dir / "tmp");
    return std::make_shared<MediaVault>(SymmetricKey::random(), dir / "tmp");
  }();
  std::shared_ptr<PulseConnection> connection =
      std::make_shared<PulseConnection>(PulseConnection::Options{server.address(), "orlume test", 5000});
  std::shared_ptr<testing::RecordingAudioGapSink> gaps = std::make_shared<testing::RecordingAudioGapSink>();
  std::mutex linesMu;
  std::vector<std::string> lines;

  // The engine's and the sources' log lines, kept for the assertions on what was said.
  std::function<void(std::string_view)> log = [this](std::string_view line) {
    std::lock_guard lock(linesMu);
    lines.emplace_back(line);
  };

  std::unique_ptr<SegmentedAudioCaptureEngine> engineRecording(
      AudioSourceKind kind, std::shared_ptr<AudioSource> source,
      AudioCaptureController::Config retries = AudioCaptureController::Config{100'000'000, 400'000'000}) {
    return std::make_unique<SegmentedAudioCaptureEngine>(
        std::vector<SegmentedAudioCaptureEngine::Source>{{kind, std::move(source)}}, gaps,
        std::make_shared<DatabaseAudioSegmentSink>(pool), queue, "audio", retries, vault,
        SegmentedAudioCaptureEngine::defaultMaxSegmentNanos, SegmentedAudioCaptureEngine::defaultHardSegmentCeilingNanos,
        CaptureClock::wallclockNanosNow, log);
  }

  // The daemon ticks every second; ten times as often here, so that "at once" is measured.
  static bool superviseUntil(SegmentedAudioCaptureEngine& engine, const std::function<bool()>& done,
                             std::chrono::milliseconds timeout) {
    return waitForCondition(
        [&] {
          engine.tick();
          return done();
        },
        timeout, 100ms);
  }

  void plugHeadset() {
    ASSERT_EQ(server.pactl({"load-module", "module-remap-source", std::string("source_name=") + kHeadset,
                            std::string("master=") + Server::roomSink + ".monitor"}),
              0);
    ASSERT_EQ(server.pactl({"set-default-source", kHeadset}), 0);
  }
  void unplugHeadset() { ASSERT_EQ(server.pactl({"unload-module", "module-remap-source"}), 0); }

  std::vector<AudioSegment> rows() {
    return pool->read([](DatabaseConnection& c) { return AudioSegment::fetchAll(c); });
  }
  std::vector<std::string> jobKeys() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<std::string> keys;
      c.forEach("SELECT idempotency_key FROM job WHERE type = 'transcription' ORDER BY id",
                [&](Statement& row) { keys.push_back(row.get<std::string>(0)); });
      return keys;
    });
  }
  // The stored file of `row`, read back through the vault as the transcription reads it.
  testing::RecordedSound sound(const AudioSegment& row) {
    return vault->withDecryptedFile(dir / *row.filePath,
                                    [](const fs::path& readable) { return testing::readRecordedSound(readable); });
  }
  // Everything logged, a line each, for a failure's message.
  std::string said() {
    std::lock_guard lock(linesMu);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  // Ticks until a source's buffers carried the speech: its first sound was delivered.
  static bool superviseUntilHeard(SegmentedAudioCaptureEngine& engine, const AudioChannelSignal& signal) {
    return superviseUntil(engine, [&] { return signal.lastSignalAtNanos() > 0; }, kCeiling);
  }
  size_t logged(const std::string& text) {
    std::lock_guard lock(linesMu);
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_P(AudioInputRemovedIntegration, TheSegmentUnderWayIsFinishedAtOnceWithTheSoundItHolds) {
  plugHeadset();
  auto mic = std::make_shared<MicAudioSource>(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                                              MicAudioSource::defaultVoicePeakThreshold, log);
  mic->sealSegmentsWith(vault->key());
  auto recorder = engineRecording(AudioSourceKind::microphone, mic);
  SegmentedAudioCaptureEngine& engine = *recorder;
  const fs::path speech = server.speak("Remember to send the quarterly report to Maria before Friday.", "speech");
  const double speechSeconds = testing::readRecordedSound(speech).seconds();
  ASSERT_GT(speechSeconds, 2.0);

  engine.setCapturing(true);
  // The segment is published with the stream's first buffer: its first sound was delivered.
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->currentSegment().has_value(); }, kCeiling));
  const int64_t first = mic->currentSegment()->id();
  ASSERT_EQ(server.play(speech, Server::roomSink), 0);
  ASSERT_TRUE(superviseUntilHeard(engine, *mic)) << "the speech never reached the microphone\n" << said();
  EXPECT_TRUE(rows().empty()) << "a slow start cut the segment\n" << said();

  unplugHeadset();
  // The stream ends with its source (PulseAudio), or stops delivering and is found stalled
  // (PipeWire keeps a stream that may not move, without data); either way the segment is
  // finished while the input is still away, without waiting for it to come back.
  ASSERT_TRUE(superviseUntil(engine, [&] { return !rows().empty(); }, kCeiling))
      << "the segment was left open\n" << said();
  EXPECT_EQ(logged("stopped recording (its device, its stream or the sound server went away)"), 1u) << said();
  std::vector<AudioSegment> stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  const AudioSegment row = stored[0];
  EXPECT_EQ(row.id, first);
  EXPECT_EQ(row.filePath, "audio/mic-" + std::to_string(first) + ".caf.enc");
  EXPECT_FALSE(fs::exists(dir / "audio" / ("mic-" + std::to_string(first) + ".caf")))
      << "no plaintext is left beside the sealed file";
  const testing::RecordedSound firstSound = sound(row);
  ASSERT_GT(firstSound.sampleRate, 0);
  EXPECT_GE(firstSound.seconds(), speechSeconds - 0.3) << "the speech is in the file";
  EXPECT_GT(firstSound.rms, 0.005);
  EXPECT_EQ(row.durationMs, firstSound.frames * 1000 / firstSound.sampleRate) << said();
  EXPECT_EQ(row.endedWallclock, first + firstSound.frames * 1'000'000'000 / firstSound.sampleRate);
  EXPECT_EQ(jobKeys(), std::vector<std::string>{"transcribe-" + std::to_string(first)});
  EXPECT_EQ(logged("audio: segment microphone mic-" + std::to_string(first) + ".caf (" +
                   std::to_string(*row.durationMs) + " ms)"),
            1u);

  // Without an input: a restart finds none and says so once; the row stays as it was and
  // nothing else is written.
  ASSERT_TRUE(superviseUntil(engine, [&] { return logged("audio: no microphone") > 0; }, kCeiling)) << said();
  engine.tick();
  EXPECT_EQ(rows(), stored);
  EXPECT_EQ(jobKeys().size(), 1u);
  EXPECT_EQ(logged("audio: no microphone"), 1u);

  // Plugged in again: recorded into a new segment, finished with its own sound when capture stops.
  plugHeadset();
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->currentSegment() && mic->currentSegment()->id() != first; },
                             kCeiling))
      << "the input that came back is not recorded";
  const int64_t second = mic->currentSegment()->id();
  const int64_t heardBefore = mic->lastSignalAtNanos();
  ASSERT_EQ(server.play(speech, Server::roomSink), 0);
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->lastSignalAtNanos() > heardBefore; }, kCeiling)) << said();
  engine.setCapturing(false);
  stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], row);
  EXPECT_EQ(stored[1].id, second);
  const testing::RecordedSound secondSound = sound(stored[1]);
  EXPECT_GE(secondSound.seconds(), speechSeconds - 0.3);
  EXPECT_EQ(stored[1].durationMs, secondSound.frames * 1000 / secondSound.sampleRate);
  EXPECT_EQ(jobKeys().size(), 2u);
}

// The input unplugged and plugged in again while the retries' back-off is an hour: only the
// sound server's news of the input can have it recorded again within the wait, and it is, from
// its first sound on, through the user's road (the module unloaded and loaded, the default set).
TEST_P(AudioInputRemovedIntegration, AnInputThatComesBackIsRecordedOnTheServersNewsNotAfterTheBackoff) {
  constexpr int64_t kHour = 3'600'000'000'000;
  plugHeadset();
  auto mic = std::make_shared<MicAudioSource>(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                                              MicAudioSource::defaultVoicePeakThreshold, log);
  auto recorder = engineRecording(AudioSourceKind::microphone, mic, AudioCaptureController::Config{kHour, kHour});
  SegmentedAudioCaptureEngine& engine = *recorder;
  const fs::path speech = server.speak("The headset is back and this is heard again.", "speech");

  engine.setCapturing(true);
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->currentSegment().has_value(); }, kCeiling));
  const int64_t first = mic->currentSegment()->id();

  unplugHeadset();
  // The stream's loss and the server's news of the input gone: tried at once, no input found.
  ASSERT_TRUE(superviseUntil(engine, [&] { return logged("audio: no microphone") > 0; }, kCeiling))
      << "the loss waited out the back-off\n" << said();
  ASSERT_TRUE(superviseUntil(engine, [&] { return rows().size() == 1; }, kCeiling)) << said();

  plugHeadset();
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->currentSegment() && mic->currentSegment()->id() != first; },
                             kCeiling))
      << "the input that came back waits for the back-off\n" << said();
  EXPECT_EQ(logged(std::string("audio: microphone \u2014 input \"") + kHeadset + "\" appeared: recording it"), 1u)
      << said();
  const auto restarts = [&] {
    size_t n = 0;
    for (const auto& [kind, detail] : gaps->events()) n += kind == CaptureStateEvent::Kind::audioRestarted ? 1 : 0;
    return n;
  };
  EXPECT_EQ(restarts(), 1u);
  EXPECT_EQ(gaps->events().back().first, CaptureStateEvent::Kind::audioRestarted);

  ASSERT_EQ(server.play(speech, Server::roomSink), 0);
  ASSERT_TRUE(superviseUntilHeard(engine, *mic)) << "the input that came back is deaf\n" << said();
  engine.setCapturing(false);
  const std::vector<AudioSegment> stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].id, mic->currentSegment()->id());
  EXPECT_GT(sound(stored[1]).rms, 0.005);
}

// The output whose monitor system audio records goes away (a USB headset, a display's speakers
// unplugged) while something plays: its segment is finished at once too, without waiting out
// the stall threshold (an hour here, so that only the stream's end can finish it).
TEST_P(AudioInputRemovedIntegration, AnOutputRemovedMidSegmentHasItsSystemSoundFinishedAtOnce) {
  auto system = std::make_shared<SystemAudioSource>(connection, dir / "audio", kNeverStalls,
                                                    SystemAudioSource::defaultSilenceGraceNanos,
                                                    SystemAudioSource::defaultSignalLossNanos);
  auto recorder = engineRecording(AudioSourceKind::system, system);
  SegmentedAudioCaptureEngine& engine = *recorder;
  const fs::path speech = server.speak("The evening news plays on the speakers.", "speech");

  engine.setCapturing(true);
  ASSERT_TRUE(superviseUntil(engine, [&] { return system->currentSegment().has_value(); }, kCeiling));
  const int64_t id = system->currentSegment()->id();
  ASSERT_EQ(server.play(speech, Server::speakerSink), 0);
  ASSERT_TRUE(superviseUntilHeard(engine, *system)) << said();

  // Both null sinks go, the default output among them.
  ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
  ASSERT_TRUE(superviseUntil(engine, [&] { return !rows().empty(); }, kCeiling))
      << "not at once: the segment waited for a stall\n" << said();
  const std::vector<AudioSegment> stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, id);
  EXPECT_EQ(stored[0].filePath, "audio/system-" + std::to_string(id) + ".caf.enc");
  const testing::RecordedSound held = sound(stored[0]);
  ASSERT_GT(held.sampleRate, 0);
  EXPECT_GT(held.rms, 0.005);
  EXPECT_EQ(stored[0].durationMs, held.frames * 1000 / held.sampleRate) << said();
  EXPECT_EQ(jobKeys(), std::vector<std::string>{"transcribe-" + std::to_string(id)});
  engine.setCapturing(false);
  EXPECT_EQ(rows(), stored);
}

// The sound server itself goes (killed, as a crash would) while the microphone records: the
// segment under way is finished at once in the same way.
TEST_P(AudioInputRemovedIntegration, ASoundServerThatGoesHasTheSegmentUnderWayFinishedAtOnce) {
  plugHeadset();
  // Never stalled: only the stream's end can finish the segment within the wait.
  auto mic = std::make_shared<MicAudioSource>(connection, dir / "audio", kNeverStalls,
                                              MicAudioSource::defaultVoicePeakThreshold, log);
  mic->sealSegmentsWith(vault->key());
  auto recorder = engineRecording(AudioSourceKind::microphone, mic);
  SegmentedAudioCaptureEngine& engine = *recorder;
  const fs::path speech = server.speak("Remember to send the quarterly report to Maria before Friday.", "speech");

  engine.setCapturing(true);
  ASSERT_TRUE(superviseUntil(engine, [&] { return mic->currentSegment().has_value(); }, kCeiling));
  const int64_t id = mic->currentSegment()->id();
  ASSERT_EQ(server.play(speech, Server::roomSink), 0);
  ASSERT_TRUE(superviseUntilHeard(engine, *mic)) << said();
  EXPECT_TRUE(rows().empty()) << said();

  server.kill();
  ASSERT_TRUE(superviseUntil(engine, [&] { return !rows().empty(); }, kCeiling))
      << "not at once: the segment waited for a stall\n" << said();
  const std::vector<AudioSegment> stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, id);
  EXPECT_EQ(stored[0].filePath, "audio/mic-" + std::to_string(id) + ".caf.enc");
  const testing::RecordedSound held = sound(stored[0]);
  ASSERT_GT(held.sampleRate, 0);
  EXPECT_GT(held.rms, 0.005);
  EXPECT_EQ(stored[0].durationMs, held.frames * 1000 / held.sampleRate) << said();
  EXPECT_EQ(jobKeys(), std::vector<std::string>{"transcribe-" + std::to_string(id)});
  // Restarts keep failing without a server; stopping writes nothing more.
  ASSERT_TRUE(superviseUntil(
      engine,
      [&] {
        for (const auto& [kind, detail] : gaps->events()) {
          if (kind == CaptureStateEvent::Kind::audioFailed) return true;
        }
        return false;
      },
      kCeiling))
      << said();
  engine.setCapturing(false);
  EXPECT_EQ(rows(), stored);
}

INSTANTIATE_TEST_SUITE_P(EachSoundServer, AudioInputRemovedIntegration,
                         ::testing::Values(Server::Kind::pulseAudio, Server::Kind::pipeWire),
                         [](const ::testing::TestParamInfo<Server::Kind>& info) {
                           return std::string(info.param == Server::Kind::pulseAudio ? "PulseAudio" : "PipeWire");
                         });

}  // namespace
}  // namespace orlume
