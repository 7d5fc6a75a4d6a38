// The microphone and system-audio sources against a private PulseAudio server of the test's
// own: speech from espeak-ng played into one null sink at a time ("speaker" is what the
// computer plays, "room" is what the microphone hears), the segment files that
// result, the silence diagnosis at its real thresholds on a fake clock, and a server killed
// while both record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <mutex>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Audio/AudioCaptureController.hpp"
#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "Support/FakeClock.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/RecordedSound.hpp"
#include "Support/RecordingAudioGapSink.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using Kind = CaptureStateEvent::Kind;
using Event = std::pair<Kind, std::optional<std::string>>;
using testing::waitForCondition;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;

using Recording = testing::RecordedSound;
constexpr auto readRecording = testing::readRecordedSound;

// 48 kHz stereo 16-bit samples, interleaved, written as a WAV file; whether it was written.
bool writeStereoWav(const std::filesystem::path& path, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const bool written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                       static_cast<sf_count_t>(samples.size());
  return sf_close(file) == 0 && written;
}

class PulseAudioSourcesIntegration : public ::testing::Test {
 protected:
  testing::PrivateSoundServer server{testing::PrivateSoundServer::Input::hearsRoom};
  testing::TemporaryDirectory dir;
  std::shared_ptr<PulseConnection> connection =
      std::make_shared<PulseConnection>(PulseConnection::Options{server.address(), "orlume test", 5000});
  std::filesystem::path speech =
      server.speak("Remember to send the quarterly report to Maria before Friday afternoon.", "speech");
  double speechSeconds = readRecording(speech).seconds();
};

TEST_F(PulseAudioSourcesIntegration, EachSourceRecordsWhatItsSinkPlays) {
  ASSERT_GT(speechSeconds, 2.0);
  MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                     MicAudioSource::defaultVoicePeakThreshold);
  SystemAudioSource system(connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
                           SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos);

  const auto firstStart = std::chrono::steady_clock::now();
  mic.start();
  system.start();
  EXPECT_TRUE(mic.isHealthy());
  EXPECT_TRUE(system.isHealthy());
  EXPECT_TRUE(mic.isCapturingNow());
  EXPECT_TRUE(system.isCapturingNow());
  EXPECT_THAT(server.recordingStreamNames(), ::testing::Contains("Orlume System Tap"));

  // Speech into the speaker: system audio hears it, the microphone (the room) does not.
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
  ASSERT_TRUE(waitForCondition([&] { return mic.currentSegment() && system.currentSegment(); }, 5s));
  const AudioSegmentInfo micFirst = *mic.currentSegment();
  const AudioSegmentInfo systemFirst = *system.currentSegment();
  EXPECT_EQ(systemFirst.url.filename().string(), "system-" + std::to_string(systemFirst.id()) + ".caf");
  EXPECT_EQ(micFirst.url.filename().string(), "mic-" + std::to_string(micFirst.id()) + ".caf");
  EXPECT_EQ(systemFirst.channels, 2);  // stereo, whatever the output's layout
  EXPECT_GT(systemFirst.sampleRate, 0);
  EXPECT_GT(system.lastSignalAtNanos(), 0);
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::receivingAudio);
  EXPECT_EQ(mic.lastSignalAtNanos(), 0);
  // The file being written is already complete up to here, as it would be if we were killed,
  // but for the second at most that is gathered before it is written.
  EXPECT_GE(readRecording(systemFirst.url).seconds(), speechSeconds - 0.2 - 1.0);

  system.roll();
  mic.roll();
  const double firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStart).count();
  const auto secondStart = std::chrono::steady_clock::now();
  EXPECT_EQ(system.currentSegment(), systemFirst);  // until the next buffer opens the new file

  // Speech into the room: now only the microphone hears it.
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::roomSink), 0);
  ASSERT_TRUE(waitForCondition([&] { return mic.currentSegment()->id() != micFirst.id(); }, 5s));
  ASSERT_TRUE(waitForCondition([&] { return system.currentSegment()->id() != systemFirst.id(); }, 5s));
  EXPECT_GT(mic.lastSignalAtNanos(), 0);
  const AudioSegmentInfo micSecond = *mic.currentSegment();
  const AudioSegmentInfo systemSecond = *system.currentSegment();
  mic.stop();
  system.stop();
  const double secondSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - secondStart).count();

  EXPECT_FALSE(mic.isCapturingNow());
  EXPECT_EQ(mic.lastSignalAtNanos(), 0);
  EXPECT_EQ(mic.currentSegment(), micSecond);
  EXPECT_EQ(system.currentSegment(), systemSecond);
  EXPECT_FALSE(system.isHealthy());
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::notRunning);
  EXPECT_FALSE(system.nanosSinceLastSignal().has_value());

  struct Expected {
    const char* name;
    AudioSegmentInfo info;
    bool heard;
    double seconds;
  };
  const Expected segments[] = {
      {"system, speech in the speaker", systemFirst, true, firstSeconds},
      {"microphone, speech in the speaker", micFirst, false, firstSeconds},
      {"system, speech in the room", systemSecond, false, secondSeconds},
      {"microphone, speech in the room", micSecond, true, secondSeconds},
  };
  for (const Expected& segment : segments) {
    const Recording recording = readRecording(segment.info.url);
    EXPECT_EQ(recording.sampleRate, segment.info.sampleRate) << segment.name;
    EXPECT_EQ(recording.channels, segment.info.channels) << segment.name;
    EXPECT_EQ(recording.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT) << segment.name;
    // Never more than the time from the start (or roll) to the roll (or stop). A null sink
    // that plays nothing hands its monitor less than real time, so only a segment that heard
    // the whole speech has a lower bound.
    EXPECT_GT(recording.frames, 0) << segment.name;
    EXPECT_LE(recording.seconds(), segment.seconds + 0.2) << segment.name;
    if (segment.heard) {
      EXPECT_GE(recording.seconds(), speechSeconds - 0.2) << segment.name;
      EXPECT_GT(recording.rms, 0.01) << segment.name;
    } else {
      EXPECT_LT(recording.rms, 1e-6) << segment.name;
    }
  }
  const SystemAudioSource::Diag diag = system.diagnostics();
  EXPECT_GT(diag.calls, 0);
  EXPECT_GE(diag.frames, readRecording(systemFirst.url).frames + readRecording(systemSecond.url).frames);
  EXPECT_FALSE(diag.lastError.has_value());
}

TEST_F(PulseAudioSourcesIntegration, SealedRecordingsNeverPutPlaintextOnDiskAndOpenToWhatWasPlayed) {
  const MediaVault vault(SymmetricKey::random(), dir.path());
  MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                     MicAudioSource::defaultVoicePeakThreshold);
  SystemAudioSource system(connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
                           SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos);
  mic.sealSegmentsWith(vault.key());
  system.sealSegmentsWith(vault.key());
  mic.start();
  system.start();
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
  ASSERT_TRUE(waitForCondition([&] { return mic.currentSegment() && system.currentSegment(); }, 5s));
  const AudioSegmentInfo micFirst = *mic.currentSegment();
  const AudioSegmentInfo systemFirst = *system.currentSegment();
  // While recording: only the working files, whose bytes are not the recording's.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "audio")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string micName = micFirst.url.filename().string();
  const std::string systemName = systemFirst.url.filename().string();
  EXPECT_EQ(listing(), (std::vector<std::string>{micName + ".enc.part", systemName + ".enc.part"}));

  system.roll();
  mic.roll();
  // Closed by the roll: sealed under the segment's name + ".enc", the working file gone.
  for (const AudioSegmentInfo& info : {micFirst, systemFirst}) {
    const std::filesystem::path sealed = info.url.string() + MediaVault::encryptedSuffix;
    EXPECT_TRUE(std::filesystem::exists(sealed)) << sealed;
    EXPECT_FALSE(std::filesystem::exists(info.url)) << info.url;
    EXPECT_FALSE(std::filesystem::exists(sealed.string() + ".part")) << sealed;
  }
  mic.stop();
  system.stop();
  for (const auto& name : listing()) EXPECT_TRUE(name.ends_with(".caf.enc")) << name;

  const Recording heard = vault.withDecryptedFile(systemFirst.url.string() + MediaVault::encryptedSuffix,
                                                  [](const std::filesystem::path& plain) { return readRecording(plain); });
  EXPECT_EQ(heard.channels, 2);
  EXPECT_GE(heard.seconds(), speechSeconds - 0.2);
  EXPECT_GT(heard.rms, 0.01);
  const Recording quiet = vault.withDecryptedFile(micFirst.url.string() + MediaVault::encryptedSuffix,
                                                  [](const std::filesystem::path& plain) { return readRecording(plain); });
  EXPECT_GT(quiet.frames, 0);
  EXPECT_LT(quiet.rms, 1e-6);
}

TEST_F(PulseAudioSourcesIntegration, SilenceIsDiagnosedAtTheDaemonsTimes) {
  testing::FakeClock clock(1'700'000'000 * kSecond);
  const int64_t started = clock.now();
  std::atomic<bool> granted{true};
  SystemAudioSource system(
      connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
      SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos,
      [&granted] { return granted.load(); }, [&clock] { return CaptureInstant{clock.now(), 0, 0, 0}; });
  // Moves the clock, then lets a few buffers arrive so that they carry the new time.
  const auto flowAt = [&](int64_t at) {
    clock.set(at);
    const int64_t calls = system.diagnostics().calls;
    return waitForCondition([&] { return system.diagnostics().calls >= calls + 3; }, 5s);
  };

  system.start();
  ASSERT_TRUE(flowAt(started + 7'900 * kMs));
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::warming);
  ASSERT_TRUE(flowAt(started + 8 * kSecond));
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::silentNoSignal);
  granted = false;
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::probablySilent);
  EXPECT_FALSE(system.nanosSinceLastSignal().has_value());
  EXPECT_EQ(system.lastSignalAtNanos(), 0);

  const int64_t spokenAt = started + 10 * kSecond;
  clock.set(spokenAt);
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
  ASSERT_TRUE(flowAt(spokenAt));  // the last of the speech arrives while the clock still reads spokenAt
  ASSERT_EQ(system.lastSignalAtNanos(), spokenAt);
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::receivingAudio);

  ASSERT_TRUE(flowAt(spokenAt + 59 * kSecond));
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::receivingAudio);
  EXPECT_EQ(system.nanosSinceLastSignal(), 59 * kSecond);
  ASSERT_TRUE(flowAt(spokenAt + 60 * kSecond));
  EXPECT_EQ(system.silenceVerdict(), AudioSilenceVerdict::signalLost);
  EXPECT_TRUE(system.isHealthy());  // buffers of zeros still flow
  system.stop();
}

// Under a clock of the test's own, far past the start's grace: both recordings stay healthy for
// as long as their buffers keep coming, each buffer counting as the latest.
TEST_F(PulseAudioSourcesIntegration, RecordingsThatKeepDeliveringStayHealthyPastTheStartGrace) {
  testing::FakeClock clock(1'700'000'000 * kSecond);
  const auto instant = [&clock] { return CaptureInstant{clock.now(), 0, 0, 0}; };
  MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                     MicAudioSource::defaultVoicePeakThreshold, {}, instant);
  SystemAudioSource system(connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
                           SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos, {},
                           instant);
  const int64_t started = clock.now();
  mic.start();
  system.start();
  ASSERT_TRUE(waitForCondition([&] { return mic.currentSegment() && system.currentSegment(); }, 30s));
  EXPECT_TRUE(mic.isHealthy());
  EXPECT_TRUE(system.isHealthy());

  for (const int64_t at : {started + MicAudioSource::startGraceNanos, started + 3'600 * kSecond}) {
    clock.set(at);
    std::thread room([&] { EXPECT_EQ(server.play(speech, testing::PrivateSoundServer::roomSink), 0); });
    ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
    room.join();
    // The speech reached both while the clock read `at`: a buffer of that time.
    ASSERT_TRUE(waitForCondition([&] { return mic.lastSignalAtNanos() == at && system.lastSignalAtNanos() == at; },
                                 30s));
    EXPECT_TRUE(mic.isHealthy()) << (at - started) / kSecond << " s after the start";
    EXPECT_TRUE(system.isHealthy()) << (at - started) / kSecond << " s after the start";
  }
  mic.stop();
  system.stop();
  EXPECT_FALSE(mic.isHealthy());
  EXPECT_FALSE(system.isHealthy());
}

// A device that gives nothing at first (a headset switching its profile, an output waking):
// here the input and the output are suspended as the recordings start. Each is waited for
// through the start's grace, not cut at its stall threshold, and once it wakes its sound goes
// into the segment its start began.
TEST_F(PulseAudioSourcesIntegration, ADeviceSilentAtItsStartIsGivenTheGraceNotTheStallThreshold) {
  testing::FakeClock clock(1'700'000'000 * kSecond);
  const auto instant = [&clock] { return CaptureInstant{clock.now(), 0, 0, 0}; };
  auto mic = std::make_shared<MicAudioSource>(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                                              MicAudioSource::defaultVoicePeakThreshold, MicAudioSource::Log{},
                                              instant);
  auto system = std::make_shared<SystemAudioSource>(
      connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
      SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos,
      SystemAudioSource::PermissionProbe{}, instant);
  const struct {
    const char* name;
    std::shared_ptr<AudioSource> source;
    std::vector<std::string> suspend;
    int64_t stallThreshold;
    int64_t startGrace;
  } devices[] = {
      {"the microphone", mic, {"suspend-source", testing::PrivateSoundServer::roomInput},
       MicAudioSource::defaultStallThresholdNanos, MicAudioSource::startGraceNanos},
      {"system audio", system, {"suspend-sink", testing::PrivateSoundServer::speakerSink},
       SystemAudioSource::defaultStallThresholdNanos, SystemAudioSource::startGraceNanos},
  };
  for (const auto& device : devices) {
    SCOPED_TRACE(device.name);
    const auto suspend = [&](const char* on) {
      std::vector<std::string> command = device.suspend;
      command.push_back(on);
      return server.pactl(command);
    };
    ASSERT_EQ(suspend("1"), 0);
    const int64_t started = clock.now();
    device.source->start();
    const struct {
      int64_t after;
      bool healthy;
    } moments[] = {
        {device.stallThreshold, true},
        {device.startGrace - 1, true},
        {device.startGrace, false},
    };
    for (const auto& moment : moments) {
      clock.set(started + moment.after);
      EXPECT_EQ(device.source->isHealthy(), moment.healthy) << moment.after / kMs << " ms after the start";
    }
    EXPECT_FALSE(device.source->currentSegment().has_value()) << "nothing came while the device slept";

    ASSERT_EQ(suspend("0"), 0);
    ASSERT_TRUE(waitForCondition([&] { return device.source->currentSegment().has_value(); }, 30s));
    EXPECT_EQ(device.source->currentSegment()->id(), started);
    EXPECT_TRUE(device.source->isHealthy());
    device.source->stop();
    clock.advance(kSecond);
  }
}

// A program that plays zeros (a quiet call, a muted video) puts nothing into the speakers that a
// silent recording of them could have lost: only a stream that carries sound counts as playing.
TEST_F(PulseAudioSourcesIntegration, OnlyStreamsThatCarrySoundCountAsPlaying) {
  // Both sounds last far longer than any wait below and are ended by the test once it has seen
  // what it needs: an idle sink may hand over its first sound seconds late, and a short clip can
  // end before it is ever counted.
  const std::filesystem::path silence = dir / "silence.wav";
  ASSERT_TRUE(writeStereoWav(silence, std::vector<short>(48000 * 2 * 120, 0)));
  const std::filesystem::path tone = dir / "tone.wav";
  std::vector<short> samples(48000 * 2 * 120);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(8000 * ((i / 2 / 55) % 2 == 0 ? 1 : -1));  // a 436 Hz square wave
  }
  ASSERT_TRUE(writeStereoWav(tone, samples));
  const std::optional<PulseConnection::Device> monitor = connection->defaultSinkMonitor();
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ(connection->streamsPlayingInto(monitor->name), 0u);
  const auto endEveryStream = [&] {
    for (const std::string& index : server.playbackStreamIndices()) server.pactl({"kill-sink-input", index});
  };

  std::thread quiet([&] { server.play(silence, testing::PrivateSoundServer::speakerSink); });
  ASSERT_TRUE(waitForCondition([&] { return !server.playbackStreamNames().empty(); }, 30s)) << "the zeros began";
  EXPECT_EQ(connection->streamsPlayingInto(monitor->name), 0u) << "zeros are no sound";
  std::thread loud([&] { server.play(tone, testing::PrivateSoundServer::speakerSink); });
  EXPECT_TRUE(waitForCondition([&] { return connection->streamsPlayingInto(monitor->name) == 1u; }, 30s))
      << "the tone, and not the zeros beside it";
  EXPECT_EQ(server.playbackStreamNames().size(), 2u) << "the zeros still played beside the tone";
  endEveryStream();
  loud.join();
  quiet.join();
}

TEST_F(PulseAudioSourcesIntegration, AMutedOrSilencedStreamDoesNotCountAsPlaying) {
  // A steady tone long enough to be muted and turned down while it plays.
  const std::filesystem::path tone = dir / "tone.wav";
  std::vector<short> samples(48000 * 2 * 15);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(8000 * ((i / 2 / 55) % 2 == 0 ? 1 : -1));  // a 436 Hz square wave
  }
  ASSERT_TRUE(writeStereoWav(tone, samples));
  const std::optional<PulseConnection::Device> monitor = connection->defaultSinkMonitor();
  ASSERT_TRUE(monitor.has_value());
  // Every playing stream of the server at once: the tone is the only one.
  const auto everyStream = [&](const std::vector<std::string>& change) {
    for (const std::string& index : server.playbackStreamIndices()) {
      std::vector<std::string> arguments = {change[0], index};
      arguments.insert(arguments.end(), change.begin() + 1, change.end());
      EXPECT_EQ(server.pactl(arguments), 0) << change[0];
    }
  };
  std::thread playing([&] { server.play(tone, testing::PrivateSoundServer::speakerSink); });
  EXPECT_TRUE(waitForCondition([&] { return !server.playbackStreamIndices().empty(); }, 5s));
  EXPECT_TRUE(waitForCondition([&] { return connection->streamsPlayingInto(monitor->name) == 1u; }, 5s));
  everyStream({"set-sink-input-mute", "1"});
  EXPECT_TRUE(waitForCondition([&] { return connection->streamsPlayingInto(monitor->name) == 0u; }, 3s)) << "muted";
  everyStream({"set-sink-input-mute", "0"});
  EXPECT_TRUE(waitForCondition([&] { return connection->streamsPlayingInto(monitor->name) == 1u; }, 3s)) << "unmuted";
  everyStream({"set-sink-input-volume", "0"});
  EXPECT_TRUE(waitForCondition([&] { return connection->streamsPlayingInto(monitor->name) == 0u; }, 3s))
      << "turned down to nothing";
  playing.join();
}

TEST_F(PulseAudioSourcesIntegration, IdleListeningHearsSoundWithoutWritingFiles) {
  SystemAudioSource system(connection, dir / "audio", SystemAudioSource::defaultStallThresholdNanos,
                           SystemAudioSource::defaultSilenceGraceNanos, SystemAudioSource::defaultSignalLossNanos);
  system.listen();
  EXPECT_FALSE(system.isCapturingNow());
  ASSERT_TRUE(waitForCondition([&] { return system.diagnostics().calls > 0; }, 5s));
  EXPECT_FALSE(system.nanosSinceLastSignal().has_value());
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
  ASSERT_TRUE(waitForCondition([&] { return system.nanosSinceLastSignal().has_value(); }, 5s));
  EXPECT_LT(*system.nanosSinceLastSignal(), 5 * kSecond);
  EXPECT_FALSE(system.currentSegment().has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "audio"));

  system.start();  // sound came back: recording starts from scratch
  ASSERT_TRUE(waitForCondition([&] { return system.currentSegment().has_value(); }, 5s));
  system.stop();
  EXPECT_GT(readRecording(system.currentSegment()->url).frames, 0);
}

TEST_F(PulseAudioSourcesIntegration, AServerKilledMidRecordingIsReportedAndRecoveredFrom) {
  const AudioCaptureController::Config quick{100 * kMs, 400 * kMs};
  auto mic = std::make_shared<MicAudioSource>(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                                              MicAudioSource::defaultVoicePeakThreshold);
  auto system = std::make_shared<SystemAudioSource>(connection, dir / "audio", 500 * kMs,
                                                    SystemAudioSource::defaultSilenceGraceNanos,
                                                    SystemAudioSource::defaultSignalLossNanos);
  auto micEvents = std::make_shared<testing::RecordingAudioGapSink>();
  auto systemEvents = std::make_shared<testing::RecordingAudioGapSink>();
  AudioCaptureController micController(mic, micEvents, quick);
  AudioCaptureController systemController(system, systemEvents, quick);
  const auto superviseUntil = [&](const std::function<bool()>& done) {
    return waitForCondition(
        [&] {
          micController.superviseTick();
          systemController.superviseTick();
          return done();
        },
        15s, 50ms);
  };
  const auto count = [](const testing::RecordingAudioGapSink& sink, Kind kind) {
    int n = 0;
    for (const auto& [k, detail] : sink.events()) n += k == kind ? 1 : 0;
    return n;
  };

  micController.start();
  systemController.start();
  ASSERT_EQ(micController.state(), AudioCaptureState::running());
  ASSERT_EQ(systemController.state(), AudioCaptureState::running());
  ASSERT_TRUE(waitForCondition([&] { return mic->currentSegment() && system->currentSegment(); }, 5s));
  const AudioSegmentInfo micFirst = *mic->currentSegment();
  const AudioSegmentInfo systemFirst = *system->currentSegment();

  server.kill();
  ASSERT_TRUE(superviseUntil([&] {
    return count(*micEvents, Kind::audioFailed) >= 1 && count(*systemEvents, Kind::audioFailed) >= 1;
  })) << "the lost server was not noticed";
  // The files that were being written when the server died are whole up to the crash.
  EXPECT_GT(readRecording(micFirst.url).frames, 0);
  EXPECT_GT(readRecording(systemFirst.url).frames, 0);

  server.restart();
  ASSERT_TRUE(superviseUntil([&] {
    return micController.state() == AudioCaptureState::running() &&
           systemController.state() == AudioCaptureState::running();
  })) << "recording did not come back with the server";

  for (const auto* sink : {micEvents.get(), systemEvents.get()}) {
    const int failures = count(*sink, Kind::audioFailed);
    std::vector<Event> expected{{Kind::audioStarted, std::nullopt},
                                {Kind::audioDeviceChanged, "source unhealthy — restarting"},
                                {Kind::audioStopped, "source died"}};
    for (int i = 0; i < failures; ++i) expected.emplace_back(Kind::audioFailed, "restart failed: no sound server");
    expected.emplace_back(Kind::audioRestarted, "recovered after " + std::to_string(failures + 1) + " attempt(s)");
    EXPECT_EQ(sink->events(), expected);
  }

  ASSERT_TRUE(waitForCondition(
      [&] { return mic->currentSegment()->id() != micFirst.id() && system->currentSegment()->id() != systemFirst.id(); },
      5s));
  ASSERT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0);
  micController.stop();
  systemController.stop();
  EXPECT_EQ(systemEvents->events().back(), Event(Kind::audioStopped, "stopped cleanly"));
  const Recording after = readRecording(system->currentSegment()->url);
  EXPECT_GE(after.seconds(), speechSeconds - 0.2);
  EXPECT_GT(after.rms, 0.01);
}

// A desktop with speakers and no microphone: the sound server's default source is the speakers'
// own monitor, which carries what the computer plays. The microphone records none of it and says
// why once however often it is started; it records the first input that appears, and once that
// input goes (its stream is never moved to the monitor) it records nothing again.
TEST(PulseMicrophoneWithoutInput, RecordsNothingUntilAnInputAppearsAndNothingOnceItGoes) {
  testing::PrivateSoundServer server{testing::PrivateSoundServer::Input::none};
  const std::string speakerMonitor = std::string(testing::PrivateSoundServer::speakerSink) + ".monitor";
  ASSERT_EQ(server.pactl({"set-default-source", speakerMonitor}), 0);
  testing::TemporaryDirectory dir;
  auto connection = std::make_shared<PulseConnection>(PulseConnection::Options{server.address(), "orlume test", 5000});
  std::mutex linesMu;
  std::vector<std::string> lines;
  const auto logged = [&] {
    std::lock_guard lock(linesMu);
    return lines;
  };
  MicAudioSource mic(connection, dir / "audio", MicAudioSource::defaultStallThresholdNanos,
                     MicAudioSource::defaultVoicePeakThreshold, [&](std::string_view line) {
                       std::lock_guard lock(linesMu);
                       lines.emplace_back(line);
                     });
  const std::filesystem::path speech = server.speak("The speakers play this, nobody says it.", "speech");

  std::thread player([&] { EXPECT_EQ(server.play(speech, testing::PrivateSoundServer::speakerSink), 0); });
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_THROW(mic.start(), MicAudioSource::AudioError);
    EXPECT_FALSE(mic.isCapturingNow());
    EXPECT_FALSE(mic.isHealthy());
    EXPECT_THAT(server.recordingStreamNames(), ::testing::Not(::testing::Contains("Orlume Microphone")));
  }
  player.join();
  EXPECT_FALSE(mic.currentSegment().has_value());
  EXPECT_EQ(mic.lastSignalAtNanos(), 0);
  const auto micFiles = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "audio", error)) {
      if (entry.path().filename().string().starts_with("mic-")) names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_THAT(micFiles(), ::testing::IsEmpty());
  EXPECT_EQ(logged(), std::vector<std::string>{"audio: no microphone \u2014 the sound server's default source \"" +
                                               speakerMonitor +
                                               "\" is the monitor of an output (what the computer plays), not an "
                                               "input: nothing is recorded as the microphone until an input appears"});

  // A headset is plugged in.
  ASSERT_EQ(server.pactl({"load-module", "module-null-source", "source_name=headset"}), 0);
  ASSERT_EQ(server.pactl({"set-default-source", "headset"}), 0);
  mic.start();
  EXPECT_TRUE(mic.isCapturingNow());
  EXPECT_THAT(server.recordingStreamNames(), ::testing::Contains("Orlume Microphone"));
  ASSERT_TRUE(waitForCondition([&] { return mic.currentSegment().has_value(); }, 5s));
  EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::_, "audio: microphone \u2014 input \"headset\" appeared: recording it"));

  // It is unplugged: the stream ends with it rather than moving to a monitor.
  ASSERT_EQ(server.pactl({"unload-module", "module-null-source"}), 0);
  ASSERT_TRUE(waitForCondition([&] { return !mic.isHealthy(); }, 10s));
  EXPECT_THAT(server.recordingStreamNames(), ::testing::Not(::testing::Contains("Orlume Microphone")));
  EXPECT_THROW(mic.start(), MicAudioSource::AudioError);
  EXPECT_THROW(mic.start(), MicAudioSource::AudioError);
  const std::vector<std::string> after = logged();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_THAT(after[2], ::testing::HasSubstr("is the monitor of an output (what the computer plays), not an input"));
  mic.stop();
  EXPECT_EQ(micFiles().size(), 1u);  // the headset's segment alone
}

}  // namespace
}  // namespace orlume
