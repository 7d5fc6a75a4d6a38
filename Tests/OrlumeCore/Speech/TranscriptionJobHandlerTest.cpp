#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ThrownCode.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Code = TranscriptionJobHandler::TranscriptionError::Code;

constexpr int64_t kSegment = 1'700'000'000'000'000'000;
const CaptureInstant kEventAt{1'800'000'000'000'000'000, 9'000, 3600, 77};

enum class Content { tone, silence, words, none };

class TranscriptionJobHandlerTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<testing::ScriptedTranscriptionEngine> engine =
      std::make_shared<testing::ScriptedTranscriptionEngine>(std::vector<TranscriptUtterance>{
          {"   \n", 0, 400}, {"hello there", 1'500, 2'400}},
          "auralis:test-model");
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor =
      std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  std::shared_ptr<JobQueue> diarization = std::make_shared<JobQueue>(pool);
  std::shared_ptr<const MediaVault> vault;

  void SetUp() override { fs::create_directories(dir / "audio"); }

  void useVault() {
    fs::create_directories(dir / "private");
    vault = std::make_shared<MediaVault>(SymmetricKey::random(), dir / "private");
  }

  std::shared_ptr<TranscriptionJobHandler> handler() {
    return std::make_shared<TranscriptionJobHandler>(engine, std::make_shared<EnergyVAD>(-50.0f), pool, governor,
                                                     dir.path(), diarization, vault, [] { return kEventAt; });
  }

  // A segment row and its file in "audio", sealed when the test uses a vault.
  AudioSegment addSegment(Content content, int64_t id = kSegment, bool seal = true) {
    const std::string name = AudioSegmentFileName::recording(AudioSourceKind::microphone, id);
    const fs::path file = dir / "audio" / name;
    std::optional<std::string> filePath = "audio/" + name;
    switch (content) {
      case Content::tone: testing::writeToneSegment(file, 1.0, 440, 0.3, 48000, 1); break;
      case Content::silence: testing::writeToneSegment(file, 1.0, 440, 0.0, 48000, 1); break;
      case Content::words: std::ofstream(file) << "this is no audio"; break;
      case Content::none: filePath.reset(); break;
    }
    if (vault && seal && content != Content::none) filePath = "audio/" + vault->encrypt(file).filename().string();
    AudioSegment segment(CaptureInstant{id, 5'000'000'000, 3600, 42}, AudioSourceKind::microphone, filePath, 48000,
                         1);
    pool->write([&](DatabaseConnection& c) { segment.insert(c); });
    return segment;
  }

  static Job job(std::optional<std::string> payload) {
    Job j;
    j.id = 1;
    j.type = std::string(transcriptionJobType);
    j.payload = std::move(payload);
    return j;
  }
  static Job job(int64_t segmentId) { return job(std::to_string(segmentId)); }

  bool transcribed(int64_t id = kSegment) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id)->transcribed; });
  }
  std::vector<Transcript> rows(int64_t id = kSegment) {
    return pool->read([&](DatabaseConnection& c) { return Transcript::fetchForSegment(c, id); });
  }
  std::vector<CaptureStateEvent> events() {
    return pool->read([&](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
  std::vector<Job> jobs() {
    return pool->read([&](DatabaseConnection& c) {
      std::vector<Job> all;
      c.forEach("SELECT * FROM job ORDER BY id", [&](Statement& row) { all.push_back(Job::fromRow(row)); });
      return all;
    });
  }
  size_t decryptedCopies() {
    if (!vault) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(vault->temporaryDirectory()), {}));
  }
  void expectNothingWritten(int64_t id = kSegment) {
    EXPECT_FALSE(transcribed(id));
    EXPECT_TRUE(rows(id).empty());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(jobs().empty());
  }
};

std::optional<Code> errorCode(const std::function<void()>& body) {
  return testing::thrownCode<TranscriptionJobHandler::TranscriptionError>(body);
}

std::optional<AudioReadError::Code> readErrorCode(const std::function<void()>& body) {
  return testing::thrownCode<AudioReadError>(body);
}

TEST_F(TranscriptionJobHandlerTest, PayloadsThatNameNoSegmentId) {
  const auto h = handler();
  for (const std::optional<std::string>& payload :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"abc"},
        std::optional<std::string>{"12x"}, std::optional<std::string>{"+"}, std::optional<std::string>{" 12"}}) {
    EXPECT_EQ(errorCode([&] { h->handle(job(payload)); }), Code::badPayload) << payload.value_or("<absent>");
  }
  const TranscriptionJobHandler::TranscriptionError bad(Code::badPayload);
  EXPECT_STREQ(bad.what(), "badPayload");
  EXPECT_FALSE(bad.isPostponement());

  // A well-formed id without a row completes; a leading plus sign parses.
  addSegment(Content::tone);
  EXPECT_NO_THROW(h->handle(job(kSegment + 1)));
  EXPECT_FALSE(transcribed());
  EXPECT_NO_THROW(h->handle(job("+" + std::to_string(kSegment))));
  EXPECT_TRUE(transcribed());
}

TEST_F(TranscriptionJobHandlerTest, AGovernorPostponementLeavesTheSegmentUntouched) {
  addSegment(Content::tone);
  probe->set(ResourceReading{ThermalState::critical, false, 0, 0});
  const auto h = handler();
  try {
    h->handle(job(kSegment));
    FAIL() << "not postponed";
  } catch (const TranscriptionJobHandler::TranscriptionError& error) {
    EXPECT_EQ(error.code(), Code::governorPostponed);
    EXPECT_TRUE(error.isPostponement());
    EXPECT_STREQ(error.what(), "governorPostponed");
  }
  EXPECT_TRUE(engine->calls().empty());
  expectNothingWritten();

  // A throttle verdict still goes on.
  probe->set(ResourceReading{ThermalState::serious, false, 0, 0});
  h->handle(job(kSegment));
  EXPECT_TRUE(transcribed());
}

TEST_F(TranscriptionJobHandlerTest, OneRowPerNonBlankUtteranceAndAHandOffToDiarization) {
  const AudioSegment segment = addSegment(Content::tone);
  handler()->handle(job(kSegment));

  const std::vector<Transcript> stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], Transcript(TranscriptUtterance{"hello there", 1'500, 2'400}, segment, "auralis:test-model"));
  EXPECT_EQ(stored[0].id, kSegment + 1'500'000'000);
  EXPECT_TRUE(transcribed());
  EXPECT_TRUE(events().empty());

  const std::vector<Job> queued = jobs();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type, "diarization");
  EXPECT_EQ(queued[0].payload, std::to_string(kSegment));
  EXPECT_EQ(queued[0].idempotencyKey, "diarize-" + std::to_string(kSegment));
  EXPECT_EQ(queued[0].priority, 0);
  EXPECT_EQ(queued[0].maxAttempts, 5);

  // The engine read the segment's own file.
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].file, dir / *segment.filePath);

  // A late duplicate job finds the segment transcribed and does nothing.
  handler()->handle(job(kSegment));
  EXPECT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(TranscriptionJobHandlerTest, OnlyBlankUtterancesMarkTheSegmentWithoutRowsOrHandOff) {
  engine->setUtterances({{"", 0, 100}, {" \t\n", 200, 300}});
  addSegment(Content::tone);
  handler()->handle(job(kSegment));
  EXPECT_TRUE(transcribed());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(TranscriptionJobHandlerTest, SilentSegmentsAreRecordedAndMarkedWithoutTranscription) {
  for (const Content content : {Content::silence, Content::none}) {
    SCOPED_TRACE(content == Content::silence ? "digital silence" : "no file path");
    pool->write([&](DatabaseConnection& c) { c.execute("DELETE FROM capture_state_event"); });
    const int64_t id = kSegment + static_cast<int64_t>(content);
    addSegment(content, id);
    handler()->handle(job(id));

    EXPECT_TRUE(transcribed(id));
    EXPECT_TRUE(rows(id).empty());
    EXPECT_TRUE(jobs().empty());
    const std::vector<CaptureStateEvent> recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], CaptureStateEvent(kEventAt, CaptureStateEvent::Kind::transcriptionSkippedSilent,
                                             "segment " + std::to_string(id)));
    EXPECT_EQ(recorded[0].kind, "transcription_skipped_silent");
  }
  EXPECT_TRUE(engine->calls().empty());
}

TEST_F(TranscriptionJobHandlerTest, GoneDeletedAndTranscribedSegmentsCompleteWithoutEffect) {
  addSegment(Content::tone, kSegment);
  addSegment(Content::tone, kSegment + 1);
  pool->write([&](DatabaseConnection& c) {
    c.execute("UPDATE audio_segment SET deleted_at = 1 WHERE id = ?", kSegment);
    c.execute("UPDATE audio_segment SET transcribed = 1 WHERE id = ?", kSegment + 1);
  });
  const auto h = handler();
  h->handle(job(kSegment));
  h->handle(job(kSegment + 1));
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_FALSE(transcribed(kSegment));
  EXPECT_TRUE(events().empty());
}

TEST_F(TranscriptionJobHandlerTest, AFileThatCannotBeHadFailsTheJobInsteadOfCountingAsSilence) {
  using ReadCode = AudioReadError::Code;
  const auto h = handler();

  addSegment(Content::tone, kSegment);
  fs::remove(dir / "audio" / AudioSegmentFileName::recording(AudioSourceKind::microphone, kSegment));
  EXPECT_EQ(readErrorCode([&] { h->handle(job(kSegment)); }), ReadCode::fileMissing);
  expectNothingWritten(kSegment);

  addSegment(Content::words, kSegment + 1);
  EXPECT_EQ(readErrorCode([&] { h->handle(job(kSegment + 1)); }), ReadCode::unreadable);
  expectNothingWritten(kSegment + 1);

  // A segment sealed by a vault that this handler was not given.
  useVault();
  addSegment(Content::tone, kSegment + 2);
  vault.reset();
  EXPECT_EQ(readErrorCode([&] { h->handle(job(kSegment + 2)); }), ReadCode::sealedWithoutVault);
  expectNothingWritten(kSegment + 2);
  EXPECT_TRUE(engine->calls().empty());
}

TEST_F(TranscriptionJobHandlerTest, ASealedSegmentIsReadThroughAPrivateCopyThatNeverOutlivesTheJob) {
  useVault();
  // Plaintext bytes of the tone, to compare with what the engine was handed.
  testing::writeToneSegment(dir / "reference.caf", 1.0, 440, 0.3, 48000, 1);
  std::ifstream reference(dir / "reference.caf", std::ios::binary);
  const std::vector<char> plaintext(std::istreambuf_iterator<char>(reference), {});

  addSegment(Content::tone, kSegment);
  const auto h = handler();
  h->handle(job(kSegment));
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].file.parent_path(), vault->temporaryDirectory());
  EXPECT_EQ(engine->calls()[0].bytes, plaintext);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(decryptedCopies(), 0u);

  // After an engine failure.
  engine->failWith("model unavailable");
  addSegment(Content::tone, kSegment + 1);
  EXPECT_THROW(h->handle(job(kSegment + 1)), std::runtime_error);
  EXPECT_FALSE(transcribed(kSegment + 1));
  EXPECT_EQ(decryptedCopies(), 0u);

  // After a silent skip.
  addSegment(Content::silence, kSegment + 2);
  h->handle(job(kSegment + 2));
  EXPECT_TRUE(transcribed(kSegment + 2));
  EXPECT_EQ(decryptedCopies(), 0u);

  // After a failed write.
  engine->failWith(std::nullopt);
  pool->write([&](DatabaseConnection& c) {
    c.executeScript(
        "CREATE TRIGGER refuse BEFORE INSERT ON transcript BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  });
  addSegment(Content::tone, kSegment + 3);
  EXPECT_THROW(h->handle(job(kSegment + 3)), DatabaseError);
  EXPECT_FALSE(transcribed(kSegment + 3));
  EXPECT_TRUE(rows(kSegment + 3).empty());
  EXPECT_EQ(decryptedCopies(), 0u);
}

TEST_F(TranscriptionJobHandlerTest, WithAVaultPlainFilesAreReadInPlaceAndForeignSealsFailTheJob) {
  useVault();
  const AudioSegment plain = addSegment(Content::tone, kSegment, /*seal=*/false);
  const auto h = handler();
  h->handle(job(kSegment));
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].file, dir / *plain.filePath);
  EXPECT_TRUE(transcribed(kSegment));

  // A file sealed under another key cannot be opened: the vault's error, nothing written.
  const MediaVault stranger(SymmetricKey::random(), dir / "private");
  const std::string name = AudioSegmentFileName::recording(AudioSourceKind::microphone, kSegment + 1);
  testing::writeToneSegment(dir / "audio" / name, 1.0, 440, 0.3, 48000, 1);
  const AudioSegment foreign(CaptureInstant{kSegment + 1, 0, 0, 42}, AudioSourceKind::microphone,
                             "audio/" + stranger.encrypt(dir / "audio" / name).filename().string(), 48000, 1);
  pool->write([&](DatabaseConnection& c) { foreign.insert(c); });
  EXPECT_THROW(h->handle(job(kSegment + 1)), MediaCryptoError);
  EXPECT_FALSE(transcribed(kSegment + 1));
  EXPECT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(decryptedCopies(), 0u);
}

TEST_F(TranscriptionJobHandlerTest, UtterancesStartingInTheSameMillisecondTakeTheNextFreeNanosecond) {
  engine->setUtterances({{"first", 2'000, 2'500}, {"second", 2'000, 3'000}, {"third", 2'000, 3'500}});
  // A line of another segment already sits on the nanosecond the third utterance moves to.
  const AudioSegment other = addSegment(Content::tone, kSegment - 1'000'000);
  pool->write([&](DatabaseConnection& c) {
    Transcript blocker(TranscriptUtterance{"other", 1, 2}, other, "auralis:test-model");
    blocker.id = blocker.capturedWallclock = kSegment + 2'000'000'002;
    blocker.insert(c);
  });
  const AudioSegment segment = addSegment(Content::tone);
  handler()->handle(job(kSegment));

  const std::vector<Transcript> stored = rows();
  ASSERT_EQ(stored.size(), 3u);
  const int64_t at = kSegment + 2'000'000'000;
  EXPECT_EQ(stored[0].id, at);
  EXPECT_EQ(stored[1].id, at + 1);
  EXPECT_EQ(stored[2].id, at + 3);
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].capturedWallclock, stored[i].id);
    EXPECT_EQ(stored[i].capturedMonotonic - segment.capturedMonotonic, stored[i].id - kSegment);
    EXPECT_EQ(stored[i].startMs, 2'000);
  }
  EXPECT_EQ(stored[1].text, "second");
  EXPECT_TRUE(transcribed());
}

TEST_F(TranscriptionJobHandlerTest, AFailedOrRefusedHandOffDoesNotFailTheTranscription) {
  // A queue over a database without a job table: every enqueue fails.
  const auto brokenQueue =
      std::make_shared<JobQueue>(std::make_shared<DatabasePool>(dir / "other.sqlite", DatabaseConfiguration{}));
  const auto refusingQueue = std::make_shared<JobQueue>(pool, JobQueue::Config{.maxPending = 0});
  int64_t id = kSegment;
  for (const auto& queue : {brokenQueue, refusingQueue, std::shared_ptr<JobQueue>()}) {
    addSegment(Content::tone, id);
    TranscriptionJobHandler h(engine, std::make_shared<EnergyVAD>(-50.0f), pool, governor, dir.path(), queue, vault,
                              [] { return kEventAt; });
    EXPECT_NO_THROW(h.handle(job(id)));
    EXPECT_TRUE(transcribed(id));
    EXPECT_EQ(rows(id).size(), 1u);
    ++id;
  }
  EXPECT_TRUE(jobs().empty());
}

TEST_F(TranscriptionJobHandlerTest, AWorkerRunsItsJobsAndRetriesAFileThatCannotBeReadYet) {
  auto queue = std::make_shared<JobQueue>(pool);
  JobWorker worker(queue, "transcription", {{std::string(transcriptionJobType), handler()}});
  addSegment(Content::tone, kSegment);
  addSegment(Content::tone, kSegment + 1);
  fs::remove(dir / "audio" / AudioSegmentFileName::recording(AudioSourceKind::microphone, kSegment + 1));
  for (const int64_t id : {kSegment, kSegment + 1}) {
    const std::string payload = std::to_string(id);
    queue->enqueue(transcriptionJobType, payload, 0, 5, "transcribe-" + payload);
  }

  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::completed);
  const JobWorker::TickOutcome failed = worker.tick();
  EXPECT_EQ(failed.kind, JobWorker::TickOutcome::Kind::failed);
  EXPECT_FALSE(failed.parked);
  const auto failedJob = pool->read([&](DatabaseConnection& c) { return Job::fetchOne(c, failed.id); });
  EXPECT_EQ(failedJob->state, "pending");
  EXPECT_EQ(failedJob->lastError, "the audio file mic-" + std::to_string(kSegment + 1) + ".caf is missing");
  EXPECT_FALSE(transcribed(kSegment + 1));

  // A postponement gives the attempt back.
  probe->set(ResourceReading{ThermalState::critical, false, 0, 0});
  queue->enqueue(transcriptionJobType, std::to_string(kSegment + 2), 0, 5, "transcribe-x");
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::postponed);
}

}  // namespace
}  // namespace orlume
