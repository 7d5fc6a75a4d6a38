#include "OrlumeCore/Audio/SegmentedAudioCaptureEngine.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/CrossChannelAudioLiveness.hpp"
#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"
#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeAudioSource.hpp"
#include "Support/FakeClock.hpp"
#include "Support/RecordingAudioGapSink.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Kind = CaptureStateEvent::Kind;
using Event = std::pair<Kind, std::optional<std::string>>;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kBuffer = 4096;

class SegmentedAudioCaptureEngineTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  fs::path audioDir = dir / "audio";
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  testing::FakeClock clock{1'700'000'000 * kSecond};
  testing::FakeAudioSource::InstantClock instants = [this] { return CaptureInstant{clock.now(), 9'000, 3600, 77}; };
  std::shared_ptr<testing::FakeSystemAudioSource> system =
      std::make_shared<testing::FakeSystemAudioSource>(audioDir, instants);
  std::shared_ptr<testing::FakeAudioSource> mic =
      std::make_shared<testing::FakeAudioSource>(audioDir, AudioSourceKind::microphone, instants);
  std::shared_ptr<testing::RecordingAudioGapSink> gaps = std::make_shared<testing::RecordingAudioGapSink>();
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);
  std::shared_ptr<const MediaVault> vault;
  std::vector<std::string> lines;

  std::unique_ptr<SegmentedAudioCaptureEngine> engine(
      std::vector<SegmentedAudioCaptureEngine::Source> sources = {}) {
    if (sources.empty()) sources = {{AudioSourceKind::system, system}, {AudioSourceKind::microphone, mic}};
    return std::make_unique<SegmentedAudioCaptureEngine>(
        std::move(sources), gaps, std::make_shared<DatabaseAudioSegmentSink>(pool), queue, "audio",
        AudioCaptureController::Config::defaults(), vault, SegmentedAudioCaptureEngine::defaultMaxSegmentNanos,
        SegmentedAudioCaptureEngine::defaultHardSegmentCeilingNanos, clock.function(),
        [this](std::string_view line) { lines.emplace_back(line); });
  }

  void useVault() { vault = std::make_shared<MediaVault>(SymmetricKey::random(), dir / "tmp"); }

  std::vector<AudioSegment> segments() {
    return pool->read([](DatabaseConnection& c) { return AudioSegment::fetchAll(c); });
  }
  std::vector<Job> jobs() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<Job> all;
      c.forEach("SELECT * FROM job ORDER BY id", [&](Statement& row) { all.push_back(Job::fromRow(row)); });
      return all;
    });
  }
  size_t logged(std::string_view text) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  std::vector<std::string> filesInAudio() const {
    std::vector<std::string> names;
    if (fs::exists(audioDir)) {
      for (const auto& e : fs::directory_iterator(audioDir)) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string micName(int64_t id) const { return "mic-" + std::to_string(id) + ".caf"; }
};

TEST_F(SegmentedAudioCaptureEngineTest, SwitchingIsIdempotentAndTickDoesNothingWhileOff) {
  auto e = engine();
  e->tick();
  EXPECT_EQ(mic->startCalls() + mic->healthChecks() + system->startCalls() + system->healthChecks(), 0);
  EXPECT_TRUE(gaps->events().empty());
  EXPECT_TRUE(lines.empty());

  e->setCapturing(true);
  e->setCapturing(true);
  EXPECT_TRUE(e->isCapturing());
  EXPECT_EQ(system->startCalls(), 1);
  EXPECT_EQ(mic->startCalls(), 1);
  EXPECT_EQ(logged("audio: resume (capture permitted)"), 1u);

  e->setCapturing(false);
  e->shutdown();
  EXPECT_FALSE(e->isCapturing());
  EXPECT_EQ(mic->stopCalls(), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"audio: resume (capture permitted)", "audio: off"}));
  EXPECT_EQ(gaps->events(), (std::vector<Event>{{Kind::audioStarted, std::nullopt},
                                                {Kind::audioStarted, std::nullopt},
                                                {Kind::audioStopped, "stopped cleanly"},
                                                {Kind::audioStopped, "stopped cleanly"}}));
}

// Recording, or listening while idle, goes off with the real reason in its line, never a list
// of reasons it might have been.
TEST_F(SegmentedAudioCaptureEngineTest, EachSwitchOffSaysItsOwnReason) {
  const std::pair<AudioOffReason, std::string> reasons[] = {
      {AudioOffReason::userPaused, "you paused capture"},
      {AudioOffReason::screenLocked, "the screen is locked"},
      {AudioOffReason::excluded, "a password field or an excluded application is in front"},
      {AudioOffReason::stopping, "capture stops"},
  };
  for (const auto& [reason, said] : reasons) {
    lines.clear();
    auto e = engine();
    e->setCapturing(true);
    e->switchOff(reason);
    e->switchOff(reason);
    EXPECT_FALSE(e->isCapturing());
    EXPECT_EQ(lines, (std::vector<std::string>{"audio: resume (capture permitted)", "audio: off \u2014 " + said}));

    e->pauseForIdle();
    e->switchOff(reason);
    EXPECT_FALSE(e->isListening());
    EXPECT_EQ(lines.back(), "audio: listening stopped \u2014 " + said);
  }
}

TEST_F(SegmentedAudioCaptureEngineTest, RollsAt180SecondsAndFinalisesOnTheTickThatSeesTheNewSegment) {
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t first = clock.now();
  mic->deliver(kBuffer, 0.5f);
  e->tick();

  clock.advance(180 * kSecond - kSecond / 10);
  e->tick();
  EXPECT_EQ(mic->rollCalls(), 0);
  clock.advance(kSecond / 10);
  const int64_t second = clock.now();  // the new segment is named at the roll
  e->tick();
  e->tick();
  EXPECT_EQ(mic->rollCalls(), 1) << "asked once while the same segment stays open";
  EXPECT_TRUE(segments().empty()) << "the roll alone finalises nothing";

  clock.advance(kSecond / 2);
  mic->deliver(kBuffer, 0.5f);  // opens the new file
  e->tick();

  AudioSegment expected(CaptureInstant{first, 9'000, 3600, 77}, AudioSourceKind::microphone,
                        "audio/" + micName(first), 48'000, 1);
  expected.endedWallclock = second + kSecond / 2;
  expected.durationMs = 180'500;
  EXPECT_EQ(segments(), std::vector{expected});
  EXPECT_EQ(logged("audio: segment microphone " + micName(first) + " (180500 ms)"), 1u);

  const auto queued = jobs();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, "transcription");
  EXPECT_EQ(queued[0].payload, std::to_string(first));
  EXPECT_EQ(queued[0].idempotencyKey, "transcribe-" + std::to_string(first));
  EXPECT_EQ(queued[0].priority, 0);
  EXPECT_EQ(queued[0].maxAttempts, 5);

  // The finished file is a real 32-bit float CAF holding what was delivered.
  SF_INFO format{};
  SNDFILE* file = sf_open((audioDir / micName(first)).c_str(), SFM_READ, &format);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(format.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
  EXPECT_EQ(format.frames, kBuffer);
  sf_close(file);
  EXPECT_EQ(filesInAudio(), (std::vector{micName(first), micName(second)}));
}

TEST_F(SegmentedAudioCaptureEngineTest, PastTheHardCeilingEveryTickForcesARoll) {
  auto e = engine({{AudioSourceKind::microphone, mic}});
  mic->setIgnoresRoll(true);
  e->setCapturing(true);
  mic->deliver(kBuffer, 0.5f);
  e->tick();
  clock.advance(180 * kSecond);
  e->tick();
  clock.advance(419 * kSecond);
  e->tick();
  EXPECT_EQ(mic->rollCalls(), 1);
  EXPECT_EQ(logged("hard ceiling"), 0u);

  clock.advance(kSecond);
  e->tick();
  clock.advance(kSecond + kSecond / 2);
  e->tick();
  EXPECT_EQ(mic->rollCalls(), 3);
  EXPECT_EQ(logged("audio: ⚠️ segment microphone exceeded hard ceiling 600s — forcing roll (#100)"), 1u);
  EXPECT_EQ(logged("audio: ⚠️ segment microphone exceeded hard ceiling 601s — forcing roll (#100)"), 1u);
}

TEST_F(SegmentedAudioCaptureEngineTest, WithAVaultTheSegmentIsSealedBeforeItsRowIsWritten) {
  useVault();
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t id = clock.now();
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  clock.advance(3 * kSecond);
  e->setCapturing(false);

  const fs::path sealed = audioDir / (micName(id) + ".enc");
  EXPECT_EQ(filesInAudio(), std::vector{micName(id) + ".enc"});
  const std::vector<uint8_t> plain = MediaCrypto::decryptToData(sealed, vault->key());
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "caff");

  const auto rows = segments();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filePath, "audio/" + micName(id) + ".enc");
  EXPECT_EQ(rows[0].durationMs, 3'000);
  EXPECT_EQ(logged("audio: segment microphone " + micName(id) + " (3000 ms)"), 1u);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].idempotencyKey, "transcribe-" + std::to_string(id));
}

TEST_F(SegmentedAudioCaptureEngineTest, ASegmentItsSourceRecordedSealedIsRecordedAsItIsAndNotSealedAgain) {
  useVault();
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t id = clock.now();
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  // What a sealing source leaves once the segment is closed: the sealed file only.
  const fs::path sealed = audioDir / (micName(id) + ".enc");
  vault->encrypt(audioDir / micName(id));
  const std::vector<uint8_t> before = MediaCrypto::decryptToData(sealed, vault->key());
  const auto sealedSize = fs::file_size(sealed);
  clock.advance(2 * kSecond);
  e->setCapturing(false);

  EXPECT_EQ(filesInAudio(), std::vector{micName(id) + ".enc"});
  EXPECT_EQ(fs::file_size(sealed), sealedSize);  // not sealed a second time
  EXPECT_EQ(MediaCrypto::decryptToData(sealed, vault->key()), before);
  const auto rows = segments();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filePath, "audio/" + micName(id) + ".enc");
  EXPECT_EQ(rows[0].durationMs, 2'000);
  EXPECT_EQ(logged("encrypt failed"), 0u);
  ASSERT_EQ(jobs().size(), 1u);
}

TEST_F(SegmentedAudioCaptureEngineTest, AFailedSealLeavesThePlaintextAndNamesItInTheRow) {
  useVault();
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t id = clock.now();
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  fs::create_directories(audioDir / (micName(id) + ".enc"));  // the sealed copy cannot be put in place
  e->setCapturing(false);

  EXPECT_TRUE(fs::is_regular_file(audioDir / micName(id)));
  ASSERT_EQ(segments().size(), 1u);
  EXPECT_EQ(segments()[0].filePath, "audio/" + micName(id));
  EXPECT_EQ(logged("audio: ⚠️ encrypt failed for " + micName(id) + ": "), 1u);
  EXPECT_EQ(logged("— leaving plaintext (boot reconcile will retry, #88)"), 1u);
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(SegmentedAudioCaptureEngineTest, AMissingOrEmptyFileGetsNoRowAndNoJob) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"empty", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"missing", [](const fs::path& p) { fs::remove(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    auto e = engine({{AudioSourceKind::microphone, mic}});
    e->setCapturing(true);
    const int64_t id = clock.now();
    mic->deliver(kBuffer, 0.25f);
    e->tick();
    clock.advance(180 * kSecond);
    e->tick();  // rolls: the file is closed
    c.damage(audioDir / micName(id));
    clock.advance(kSecond);
    mic->deliver(kBuffer, 0.25f);
    e->tick();
    EXPECT_EQ(logged("audio: segment " + micName(id) + " missing/empty at finalize — no row written"), 1u);
    EXPECT_EQ(logged("audio: segment microphone"), 0u);
    EXPECT_TRUE(segments().empty());
    EXPECT_TRUE(jobs().empty());
    e->setCapturing(false);
    pool->write([](DatabaseConnection& db) { db.execute("DELETE FROM audio_segment"); db.execute("DELETE FROM job"); });
  }
}

TEST_F(SegmentedAudioCaptureEngineTest, DurationIsNeverNegativeWhenTheClockWentBack) {
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  clock.advance(-5 * kSecond);
  e->setCapturing(false);
  ASSERT_EQ(segments().size(), 1u);
  EXPECT_EQ(segments()[0].durationMs, 0);
}

TEST_F(SegmentedAudioCaptureEngineTest, ResumingAfterAPauseNeverFinalisesTheOldSegmentAgain) {
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t first = clock.now();
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  clock.advance(10 * kSecond);
  e->setCapturing(false);
  ASSERT_EQ(segments().size(), 1u);

  // The first transcription has already run when capture resumes.
  const auto claimed = queue->claim("worker", std::vector<std::string>{"transcription"});
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(queue->complete(*claimed->id));

  clock.advance(10 * kSecond);
  const int64_t second = clock.now();
  e->setCapturing(true);
  ASSERT_EQ(mic->currentSegment()->id(), first) << "the source still reports the finalised segment";
  e->tick();
  clock.advance(kSecond);
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  clock.advance(kSecond);
  e->tick();
  e->setCapturing(false);

  const auto rows = segments();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, first);
  EXPECT_EQ(rows[1].id, second);
  const auto queued = jobs();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].state, "done") << "the finished transcription was not queued again";
  EXPECT_EQ(queued[1].payload, std::to_string(second));
  EXPECT_EQ(logged("audio: segment microphone " + micName(first)), 1u);
}

TEST_F(SegmentedAudioCaptureEngineTest, StoppingBeforeATickSawTheNewestFileStillFinalisesIt) {
  useVault();
  auto e = engine({{AudioSourceKind::microphone, mic}});
  // Stopped within a second of starting: no tick has adopted the first file yet.
  e->setCapturing(true);
  const int64_t first = clock.now();
  mic->deliver(kBuffer, 0.5f);
  clock.advance(kSecond / 2);
  e->setCapturing(false);

  // Stopped after a roll, before any tick saw the file that followed it.
  clock.advance(kSecond);
  e->setCapturing(true);
  const int64_t second = clock.now();
  mic->deliver(kBuffer, 0.5f);
  e->tick();
  clock.advance(200 * kSecond);
  e->tick();  // asks for the roll
  const int64_t third = clock.now();
  mic->deliver(kBuffer, 0.5f);
  clock.advance(kSecond / 2);
  e->setCapturing(false);

  std::vector<int64_t> ids;
  for (const AudioSegment& row : segments()) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{first, second, third}));
  EXPECT_EQ(jobs().size(), 3u);
  EXPECT_EQ(filesInAudio(), (std::vector<std::string>{micName(first) + ".enc", micName(second) + ".enc",
                                                      micName(third) + ".enc"}));
}

TEST_F(SegmentedAudioCaptureEngineTest, ASegmentWhoseRowCannotBeWrittenGetsNoJob) {
  auto e = engine({{AudioSourceKind::microphone, mic}});
  e->setCapturing(true);
  const int64_t id = clock.now();
  const AudioSegment squatter(CaptureInstant{id, 1, 0, 0}, AudioSourceKind::system, "audio/other.caf", 1, 1);
  pool->write([&](DatabaseConnection& c) { squatter.insert(c); });
  mic->deliver(kBuffer, 0.25f);
  e->tick();
  e->setCapturing(false);

  EXPECT_EQ(segments(), std::vector{squatter});
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(fs::exists(audioDir / micName(id)));
  EXPECT_EQ(logged("audio: ⚠️ segment " + micName(id) + " has no row ("), 1u);
}

// Speakers that stop playing leave the system channel silent: that is no lost signal, and says
// nothing. Silence while streams play is, once, with how many play; the question is asked again
// now and then while the silence lasts, never every tick.
TEST_F(SegmentedAudioCaptureEngineTest, SilenceIsALostSignalOnlyWhileSomethingPlays) {
  auto e = engine();
  e->setCapturing(true);
  gaps->clear();
  lines.clear();
  system->setVerdict(AudioSilenceVerdict::signalLost);
  system->setStreamsPlaying(0);
  for (int i = 0; i < 5; ++i) {
    e->tick();
    clock.advance(kSecond);
  }
  EXPECT_TRUE(gaps->events().empty());
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
  EXPECT_EQ(system->playingQuestions, 1);

  // A player starts while the channel stays silent: found at the next question.
  system->setStreamsPlaying(2);
  e->tick();
  EXPECT_TRUE(gaps->events().empty()) << "not asked again yet";
  clock.advance(SegmentedAudioCaptureEngine::quietRecheckNanos);
  e->tick();
  e->tick();
  EXPECT_EQ(gaps->events(),
            (std::vector<Event>{{Kind::audioSignalLost,
                                 "system silent while 2 streams play into it \u2014 its recording no longer hears them"}}));
  EXPECT_EQ(lines, std::vector<std::string>{"audio: \u26A0\uFE0F system signal lost \u2014 silent while 2 streams play "
                                            "into it: its recording no longer hears them"});

  // Sound again, then the speakers stop: quiet, and nothing said.
  gaps->clear();
  system->setVerdict(AudioSilenceVerdict::receivingAudio);
  e->tick();
  system->setVerdict(AudioSilenceVerdict::signalLost);
  system->setStreamsPlaying(0);
  e->tick();
  EXPECT_TRUE(gaps->events().empty());
}

TEST_F(SegmentedAudioCaptureEngineTest, EachSilenceEpisodeIsReportedOnce) {
  auto e = engine();
  e->setCapturing(true);
  gaps->clear();
  const std::string silentDetail = "system silent — likely its source cannot be recorded (check the desktop's sound settings)";
  const std::string lostDetail =
      "system was receiving audio, now flowing-but-silent — playback stopped or the tap wedged";
  const struct {
    AudioSilenceVerdict verdict;
    std::optional<Event> event;
  } steps[] = {
      {AudioSilenceVerdict::warming, std::nullopt},
      {AudioSilenceVerdict::probablySilent, Event{Kind::audioSilent, silentDetail}},
      {AudioSilenceVerdict::probablySilent, std::nullopt},
      {AudioSilenceVerdict::signalLost, std::nullopt},
      {AudioSilenceVerdict::silentNoSignal, std::nullopt},
      {AudioSilenceVerdict::receivingAudio, std::nullopt},
      {AudioSilenceVerdict::probablySilent, Event{Kind::audioSilent, silentDetail}},
      {AudioSilenceVerdict::receivingAudio, std::nullopt},
      {AudioSilenceVerdict::signalLost, Event{Kind::audioSignalLost, lostDetail}},
      {AudioSilenceVerdict::notRunning, std::nullopt},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    system->setVerdict(steps[i].verdict);
    e->tick();
    EXPECT_EQ(gaps->events(), steps[i].event ? std::vector{*steps[i].event} : std::vector<Event>{});
    gaps->clear();
  }
  EXPECT_EQ(logged("audio: ⚠️ system is SILENT — likely its source cannot be recorded (check the desktop's sound settings)"), 2u);
  EXPECT_EQ(logged("audio: ⚠️ system signal lost — was receiving audio, now silent (playback stopped or tap wedged)"),
            1u);

  // Switching off ends the episode, as does adopting a new segment.
  system->setVerdict(AudioSilenceVerdict::signalLost);
  e->tick();
  EXPECT_TRUE(gaps->events().empty());
  e->setCapturing(false);
  e->setCapturing(true);
  gaps->clear();
  e->tick();
  EXPECT_EQ(gaps->events(), (std::vector<Event>{{Kind::audioSignalLost, lostDetail}}));
  gaps->clear();
  e->tick();
  EXPECT_TRUE(gaps->events().empty());
  system->deliver(kBuffer, 0.5f);
  e->tick();
  EXPECT_EQ(gaps->events(), (std::vector<Event>{{Kind::audioSignalLost, lostDetail}}));
}

TEST_F(SegmentedAudioCaptureEngineTest, RecentAudioCountsOnlyTheSilenceReportingSource) {
  auto e = engine();
  const int64_t window = 30 * kSecond;
  EXPECT_FALSE(e->hasRecentAudio(window)) << "never had signal";
  e->setCapturing(true);
  mic->deliver(kBuffer, 0.9f);
  EXPECT_FALSE(e->hasRecentAudio(window)) << "the microphone never counts";

  system->deliver(kBuffer, 0.9f);
  clock.advance(window);
  EXPECT_TRUE(e->hasRecentAudio(window));
  clock.advance(1);
  EXPECT_FALSE(e->hasRecentAudio(window));
  EXPECT_FALSE(engine({{AudioSourceKind::microphone, mic}})->hasRecentAudio(window));
}

TEST_F(SegmentedAudioCaptureEngineTest, WhileIdleTheSourcesListenSoThatSoundCanSwitchRecordingBackOn) {
  auto e = engine();
  e->setCapturing(true);
  const int64_t first = clock.now();
  system->deliver(kBuffer, 0.5f);
  e->tick();
  clock.advance(31 * kSecond);
  ASSERT_FALSE(e->hasRecentAudio(30 * kSecond));

  e->pauseForIdle();
  e->pauseForIdle();
  EXPECT_FALSE(e->isCapturing());
  EXPECT_TRUE(e->isListening());
  EXPECT_TRUE(system->isListening());
  EXPECT_TRUE(mic->isListening());
  EXPECT_EQ(system->listenCalls(), 1);
  EXPECT_EQ(lines.back(), "audio: idle \u2014 nothing heard lately: listening for sound, not recording");
  EXPECT_EQ(logged("audio: idle"), 1u);
  EXPECT_EQ(segments().size(), 1u) << "the recording segment was finalised";

  // Sound while idle: heard, but nothing is written.
  e->tick();
  system->deliver(kBuffer, 0.5f);
  EXPECT_TRUE(e->hasRecentAudio(30 * kSecond));
  EXPECT_EQ(filesInAudio(), std::vector{"system-" + std::to_string(first) + ".caf"});

  e->setCapturing(true);
  EXPECT_FALSE(e->isListening());
  EXPECT_EQ(system->startCalls(), 2);
  const int64_t second = clock.now();
  system->deliver(kBuffer, 0.5f);
  e->tick();
  EXPECT_EQ(filesInAudio(),
            (std::vector{"system-" + std::to_string(first) + ".caf", "system-" + std::to_string(second) + ".caf"}));
}

TEST_F(SegmentedAudioCaptureEngineTest, LockOrPauseEndsIdleListening) {
  auto e = engine();
  mic->failListens(1, "input busy");
  e->pauseForIdle();
  EXPECT_EQ(logged("audio: ⚠️ microphone cannot listen while idle: input busy"), 1u);
  EXPECT_TRUE(system->isListening());
  EXPECT_EQ(logged("audio: pause"), 0u) << "recording was not on";

  e->setCapturing(false);
  EXPECT_FALSE(e->isListening());
  EXPECT_FALSE(system->isListening());
  e->setCapturing(false);
  EXPECT_EQ(system->stopCalls(), 1);
  EXPECT_TRUE(gaps->events().empty());
}

TEST_F(SegmentedAudioCaptureEngineTest, SupervisionRestartsAnUnhealthySourceWhileTheOtherCarriesOn) {
  auto e = engine();
  system->failStarts(1, "no monitor source");
  e->setCapturing(true);
  EXPECT_EQ(mic->startCalls(), 1);
  EXPECT_EQ(gaps->events()[0], (Event{Kind::audioFailed, "start failed: no monitor source"}));

  clock.advance(kSecond / 2);
  e->tick();
  EXPECT_EQ(system->startCalls(), 2);
  EXPECT_EQ(gaps->events().back(), (Event{Kind::audioRestarted, "recovered after 1 attempt(s)"}));
}

// A microphone unplugged (or an output removed) mid-segment: its segment is finished on the
// tick that finds the source gone, with the sound it holds, its row and its transcription job,
// not when the device comes back or the daemon stops; the device coming back starts a new one.
TEST_F(SegmentedAudioCaptureEngineTest, ASourceThatGoesHasItsSegmentFinishedAtOnceWithTheSoundItHolds) {
  const struct {
    const char* name;
    AudioSourceKind kind;
    bool sealed;
  } cases[] = {
      {"microphone", AudioSourceKind::microphone, false},
      {"microphone, sealed", AudioSourceKind::microphone, true},
      {"system audio", AudioSourceKind::system, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    vault.reset();
    if (c.sealed) useVault();
    auto source = std::make_shared<testing::FakeAudioSource>(audioDir, c.kind, instants);
    source->tellSoundLength(true);
    auto e = engine({{c.kind, source}});
    e->setCapturing(true);
    const int64_t id = clock.now();
    const std::string name = std::string(c.kind == AudioSourceKind::microphone ? "mic-" : "system-") +
                             std::to_string(id) + ".caf" + (c.sealed ? ".enc" : "");
    for (int second = 0; second < 110; ++second) {
      source->deliver(48'000, 0.25f);
      clock.advance(kSecond);
      e->tick();
    }

    source->setHealthy(false);
    source->failStarts(1'000, "no usable audio input device");
    clock.advance(kSecond / 2);
    e->tick();
    std::vector<AudioSegment> rows = segments();
    ASSERT_EQ(rows.size(), 1u) << "finished on the tick that found the source gone";
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].durationMs, 110'000);
    EXPECT_EQ(rows[0].endedWallclock, id + 110 * kSecond);
    EXPECT_EQ(rows[0].filePath, "audio/" + name);
    EXPECT_TRUE(fs::is_regular_file(audioDir / name));
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].idempotencyKey, "transcribe-" + std::to_string(id));
    EXPECT_EQ(logged(" stopped recording (its device, its stream or the sound server went away)"), 1u);

    // Six minutes without the device: nothing more is written, nothing is finished twice.
    for (int second = 0; second < 375; ++second) {
      clock.advance(kSecond);
      e->tick();
    }
    EXPECT_EQ(segments(), rows);
    EXPECT_EQ(jobs().size(), 1u);

    // It is plugged in again: a new segment, finished with its own sound when capture stops.
    source->setHealthy(true);
    source->failStarts(0, "");
    clock.advance(30 * kSecond);
    e->tick();
    ASSERT_EQ(gaps->events().back().first, Kind::audioRestarted);
    const int64_t second = clock.now();
    for (int i = 0; i < 5; ++i) {
      source->deliver(48'000, 0.25f);
      clock.advance(kSecond);
      e->tick();
    }
    clock.advance(20 * kSecond);
    e->setCapturing(false);
    rows = segments();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].durationMs, 110'000);
    EXPECT_EQ(rows[1].id, second);
    EXPECT_EQ(rows[1].durationMs, 5'000);
    EXPECT_EQ(jobs().size(), 2u);

    pool->write([](DatabaseConnection& db) {
      db.execute("DELETE FROM audio_segment");
      db.execute("DELETE FROM job");
    });
    fs::remove_all(audioDir);
  }
}

// However a segment ends, its row says how much sound its file holds: a source that lost
// buffers (a stall, holes from the server) or stopped hearing mid-way holds less than the time
// it was open.
TEST_F(SegmentedAudioCaptureEngineTest, ARowSaysTheSoundItsFileHoldsHoweverTheSegmentEnds) {
  const struct {
    const char* name;
    std::function<void(SegmentedAudioCaptureEngine&)> end;
  } cases[] = {
      {"capture paused", [](SegmentedAudioCaptureEngine& e) { e.setCapturing(false); }},
      {"rolled at the limit",
       [this](SegmentedAudioCaptureEngine& e) {
         clock.advance(180 * kSecond);
         e.tick();
         mic->deliver(kBuffer, 0.25f);  // opens the next segment
         e.tick();
       }},
      {"its source gone",
       [this](SegmentedAudioCaptureEngine& e) {
         mic->setHealthy(false);
         e.tick();
       }},
  };
  mic->tellSoundLength(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(kSecond);  // after the last case's last segment
    mic->setHealthy(true);
    auto e = engine({{AudioSourceKind::microphone, mic}});
    e->setCapturing(true);
    const int64_t id = clock.now();
    // 3 s of sound, 44.1 kHz stereo, over 9 s of wall time.
    for (int i = 0; i < 3; ++i) {
      mic->deliver(44'100, 0.25f, 44'100, 2);
      clock.advance(3 * kSecond);
      e->tick();
    }
    c.end(*e);
    const std::optional<AudioSegment> row =
        pool->read([&](DatabaseConnection& db) { return AudioSegment::fetchOne(db, id); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->durationMs, 3'000);
    EXPECT_EQ(row->endedWallclock, id + 3 * kSecond);
    EXPECT_EQ(row->sampleRate, 44'100);
    EXPECT_EQ(row->channels, 2);
    EXPECT_EQ(logged("audio: segment microphone " + micName(id) + " (3000 ms)"), 1u);
    e->setCapturing(false);
  }
}

TEST_F(SegmentedAudioCaptureEngineTest, TheCrossChannelContractNeedsBothChannels) {
  EXPECT_FALSE(engine({{AudioSourceKind::microphone, mic}})->crossChannelContract(180 * kSecond, 20 * kSecond));
  EXPECT_FALSE(engine({{AudioSourceKind::system, system}})->crossChannelContract(180 * kSecond, 20 * kSecond));

  auto e = engine();
  const auto contract = e->crossChannelContract(180 * kSecond, 20 * kSecond);
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->name, "audio cross-channel");
  EXPECT_EQ(contract->envelopeNanos, 180 * kSecond);
  EXPECT_EQ(contract->probe(), (ContractReading{false, 0}));

  e->setCapturing(true);
  system->deliver(kBuffer, 0.5f);
  const int64_t systemHeard = clock.now();
  clock.advance(kSecond);
  mic->deliver(kBuffer, 0.5f);
  clock.advance(5 * kSecond);
  EXPECT_EQ(contract->probe(), (ContractReading{true, systemHeard}));
}

TEST(CrossChannelAudioLivenessTest, DemandNeedsRecentSpeechAndBothChannelsCapturing) {
  const int64_t now = 100 * kSecond;
  const int64_t window = 20 * kSecond;
  const struct {
    const char* name;
    int64_t micLast;
    bool micCapturing;
    bool systemCapturing;
    bool demand;
  } cases[] = {
      {"spoke 5 s ago", now - 5 * kSecond, true, true, true},
      {"never spoke", 0, true, true, false},
      {"spoke exactly a window ago", now - window, true, true, false},
      {"spoke just inside the window", now - window + 1, true, true, true},
      {"microphone not capturing", now - kSecond, false, true, false},
      {"system not capturing", now - kSecond, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CrossChannelAudioLiveness::reading(now, c.micLast, c.micCapturing, 42, c.systemCapturing, window),
              (ContractReading{c.demand, 42}))
        << c.name;
  }
}

}  // namespace
}  // namespace orlume
