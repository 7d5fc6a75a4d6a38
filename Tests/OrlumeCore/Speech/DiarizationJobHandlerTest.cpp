#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Speech/SpeakerVector.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedDiarizationEngine.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ThrownCode.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Code = DiarizationJobHandler::DiarizationError::Code;
using Vector = std::vector<float>;

constexpr int64_t kSegment = 1'700'000'000'000'000'000;
const CaptureInstant kNow{1'800'000'000'000'000'000, 9'000, 3600, 77};
constexpr float kThreshold = 0.45f;

enum class File { plain, sealed, none };

class DiarizationJobHandlerTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<testing::ScriptedDiarizationEngine> engine = std::make_shared<testing::ScriptedDiarizationEngine>();
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor =
      std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  std::shared_ptr<const MediaVault> vault;

  void SetUp() override { fs::create_directories(dir / "audio"); }

  void useVault() {
    fs::create_directories(dir / "private");
    vault = std::make_shared<MediaVault>(SymmetricKey::random(), dir / "private");
  }

  std::shared_ptr<DiarizationJobHandler> handler() {
    return std::make_shared<DiarizationJobHandler>(engine, pool, governor, dir.path(), "me", kThreshold, vault,
                                                   [] { return kNow; });
  }

  // A transcribed segment with one line per span (start absent when negative).
  AudioSegment addSegment(AudioSourceKind source, const std::vector<std::pair<int64_t, int64_t>>& spans,
                          File file = File::plain, int64_t id = kSegment) {
    const std::string name = AudioSegmentFileName::recording(source, id);
    std::optional<std::string> filePath = "audio/" + name;
    if (file == File::none) {
      filePath.reset();
    } else {
      testing::writeToneSegment(dir / "audio" / name, 1.0, 440, 0.3, 48000, 1);
      if (file == File::sealed) filePath = "audio/" + vault->encrypt(dir / "audio" / name).filename().string();
    }
    AudioSegment segment(CaptureInstant{id, 5'000'000'000, 3600, 42}, source, filePath, 48000, 1);
    segment.transcribed = true;
    pool->write([&](DatabaseConnection& c) {
      segment.insert(c);
      for (const auto& [start, end] : spans) {
        Transcript line(TranscriptUtterance{"words", std::max<int64_t>(start, 0), end}, segment, "test");
        if (start < 0) {
          line.startMs.reset();
          line.id += 1;  // apart from a line that starts at 0
        }
        line.insert(c);
      }
    });
    return segment;
  }

  static Job job(std::optional<std::string> payload) {
    Job j;
    j.id = 1;
    j.type = std::string(diarizationJobType);
    j.payload = std::move(payload);
    return j;
  }
  static Job job(int64_t id = kSegment) { return job(std::to_string(id)); }

  bool diarized(int64_t id = kSegment) {
    return pool->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, id)->diarized; });
  }
  std::vector<Transcript> lines(int64_t id = kSegment) {
    return pool->read([&](DatabaseConnection& c) { return Transcript::fetchForSegment(c, id); });
  }
  std::vector<CaptureStateEvent> events() {
    return pool->read([&](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
  std::vector<Speaker> remotes() {
    return pool->read([&](DatabaseConnection& c) { return Speaker::fetchLiveRemote(c); });
  }
  int64_t addRemote(const Vector& voice, int64_t count) {
    return pool->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO speaker (kind, embedding, embedding_dim, embedding_count, created_wallclock) "
          "VALUES ('remote', ?, ?, ?, 1)",
          SpeakerVector::encode(voice), static_cast<int64_t>(voice.size()), count);
      return c.lastInsertRowId();
    });
  }
  void expectSkipped(const std::string& reason) {
    EXPECT_TRUE(diarized());
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "diarization_skipped");
    EXPECT_EQ(recorded[0].detail, "segment " + std::to_string(kSegment) + ": " + reason);
    EXPECT_EQ(recorded[0].id, kNow.wallclockNanos);
  }
  void expectNothingWritten() {
    EXPECT_FALSE(diarized());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(remotes().empty());
    for (const Transcript& line : lines()) EXPECT_EQ(line.speaker, std::nullopt);
  }
  void postpone() { probe->set(ResourceReading{ThermalState::critical, false, 0, 0}); }
};

TEST_F(DiarizationJobHandlerTest, PayloadsThatNameNoSegmentIdAndSegmentsWithNothingToDo) {
  const auto h = handler();
  for (const std::optional<std::string>& payload :
       {std::optional<std::string>{}, std::optional<std::string>{"letters"}, std::optional<std::string>{" 12"}}) {
    EXPECT_EQ(testing::thrownCode<DiarizationJobHandler::DiarizationError>([&] { h->handle(job(payload)); }),
              Code::badPayload)
        << payload.value_or("<absent>");
  }
  EXPECT_STREQ(DiarizationJobHandler::DiarizationError(Code::badPayload).what(), "badPayload");

  // No row, a deleted row and an untranscribed row: done without a write.
  addSegment(AudioSourceKind::microphone, {{0, 100}});
  EXPECT_NO_THROW(h->handle(job(kSegment + 1)));
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET transcribed = 0"); });
  h->handle(job());
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET transcribed = 1, deleted_at = 5"); });
  h->handle(job());
  expectNothingWritten();

  // A plus sign before the digits reads as the id.
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET deleted_at = NULL"); });
  h->handle(job("+" + std::to_string(kSegment)));
  EXPECT_TRUE(diarized());
}

TEST_F(DiarizationJobHandlerTest, MicrophoneLinesAreTheOwnersWithoutTheEngineOrTheGovernor) {
  addSegment(AudioSourceKind::microphone, {{0, 900}, {1000, 2000}});
  postpone();
  handler()->handle(job());
  for (const Transcript& line : lines()) {
    EXPECT_EQ(line.speaker, "me");
    EXPECT_EQ(line.speakerConfidence, 1.0);
    EXPECT_EQ(line.speakerId, 1);
  }
  EXPECT_TRUE(diarized());
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(probe->samples, 0);
  EXPECT_TRUE(events().empty());

  // Running the same job again finds the segment diarized and does nothing.
  handler()->handle(job());
  EXPECT_TRUE(events().empty());
}

TEST_F(DiarizationJobHandlerTest, SkipsAreRecordedAndMarkTheSegmentDiarized) {
  const struct {
    const char* reason;
    AudioSourceKind source;
    bool withLines;
    File file;
    bool engineCalled;
  } cases[] = {
      {"no transcript", AudioSourceKind::microphone, false, File::plain, false},
      {"no transcript", AudioSourceKind::system, false, File::plain, false},
      {"no file", AudioSourceKind::system, true, File::none, false},
      {"no speakers", AudioSourceKind::system, true, File::plain, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    pool->write([](DatabaseConnection& db) {
      db.execute("DELETE FROM transcript");
      db.execute("DELETE FROM audio_segment");
      db.execute("DELETE FROM capture_state_event");
    });
    engine = std::make_shared<testing::ScriptedDiarizationEngine>();
    const int samplesBefore = probe->samples;
    addSegment(c.source, c.withLines ? std::vector<std::pair<int64_t, int64_t>>{{0, 500}}
                                     : std::vector<std::pair<int64_t, int64_t>>{},
               c.file);
    handler()->handle(job());
    expectSkipped(c.reason);
    EXPECT_EQ(engine->calls().size(), c.engineCalled ? 1u : 0u);
    // The governor is asked before the file is looked at, never for an empty transcript.
    EXPECT_EQ(probe->samples > samplesBefore, c.withLines);
  }
}

TEST_F(DiarizationJobHandlerTest, APostponementOnTheSystemChannelWritesNothing) {
  addSegment(AudioSourceKind::system, {{0, 500}}, File::none);
  postpone();
  const auto code = testing::thrownCode<DiarizationJobHandler::DiarizationError>([&] { handler()->handle(job()); });
  EXPECT_EQ(code, Code::governorPostponed);
  EXPECT_TRUE(DiarizationJobHandler::DiarizationError(Code::governorPostponed).isPostponement());
  expectNothingWritten();
}

TEST_F(DiarizationJobHandlerTest, TheEngineReadsADecryptedCopyThatIsGoneAfterwardsEvenWhenItFails) {
  useVault();
  addSegment(AudioSourceKind::system, {{0, 500}}, File::sealed);
  engine->failWith("cannot read");
  EXPECT_THROW(handler()->handle(job()), std::runtime_error);
  expectNothingWritten();
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_TRUE(engine->calls()[0].existed);
  EXPECT_EQ(engine->calls()[0].file.parent_path(), vault->temporaryDirectory());
  EXPECT_FALSE(fs::exists(engine->calls()[0].file));

  engine->failWith(std::nullopt);
  handler()->handle(job());
  expectSkipped("no speakers");
  EXPECT_FALSE(fs::exists(engine->calls()[1].file));
}

TEST_F(DiarizationJobHandlerTest, AudioThatFailsOnTheLastAttemptMarksTheSegmentNotDiarizable) {
  useVault();
  addSegment(AudioSourceKind::system, {{0, 500}}, File::sealed);
  engine->failWith("undecodable audio");
  Job attempt = job();
  attempt.maxAttempts = 3;
  // The queue's retries first: nothing written, the decrypted copy gone each time.
  for (attempt.attempts = 1; attempt.attempts < 3; ++attempt.attempts) {
    EXPECT_THROW(handler()->handle(attempt), std::runtime_error) << attempt.attempts;
    expectNothingWritten();
  }
  handler()->handle(attempt);
  expectSkipped("not diarizable: undecodable audio");
  for (const Transcript& line : lines()) EXPECT_EQ(line.speaker, std::nullopt);
  for (const auto& call : engine->calls()) EXPECT_FALSE(fs::exists(call.file));
}

TEST_F(DiarizationJobHandlerTest, APostponementOnTheLastAttemptIsStillAPostponement) {
  addSegment(AudioSourceKind::system, {{0, 500}});
  postpone();
  Job last = job();
  last.attempts = last.maxAttempts;
  const auto code = testing::thrownCode<DiarizationJobHandler::DiarizationError>([&] { handler()->handle(last); });
  EXPECT_EQ(code, Code::governorPostponed);
  expectNothingWritten();
}

TEST_F(DiarizationJobHandlerTest, AFailedFinalWriteRollsEverythingBackAndStillRemovesTheCopy) {
  useVault();
  addSegment(AudioSourceKind::system, {{0, 1000}}, File::sealed);
  engine->setTurns({{"S1", 0, 1000, 0.9f, Vector{1, 0}}});
  pool->write([](DatabaseConnection& c) {
    c.execute("CREATE TRIGGER refuse AFTER UPDATE OF diarized ON audio_segment BEGIN SELECT RAISE(ABORT, 'full'); END");
  });
  EXPECT_THROW(handler()->handle(job()), std::exception);
  expectNothingWritten();
  EXPECT_FALSE(fs::exists(engine->calls().at(0).file));
}

TEST_F(DiarizationJobHandlerTest, LabelsWithoutVoiceprintsNameLinesButNoSpeaker) {
  addSegment(AudioSourceKind::system, {{0, 1000}, {-1, 400}, {3000, 4000}});
  engine->setTurns({{"S1", 0, 2000, 0.9f}, {"S2", 2500, 5000, 0.8f, Vector{}}});
  handler()->handle(job());
  const auto stored = lines();
  ASSERT_EQ(stored.size(), 3u);
  // Lines in start order: the one without a start reads as 0-400.
  for (const Transcript& line : stored) EXPECT_EQ(line.speakerId, std::nullopt);
  EXPECT_EQ(stored[0].speaker, "S1");
  EXPECT_EQ(stored[0].speakerConfidence, 1.0);
  EXPECT_EQ(stored[2].speaker, "S2");
  EXPECT_TRUE(remotes().empty());
  EXPECT_TRUE(diarized());
}

TEST_F(DiarizationJobHandlerTest, NewVoicesAreEnrolledAndKnownOnesRecognisedAndRefined) {
  const int64_t known = addRemote({1, 0, 0}, 3);
  addSegment(AudioSourceKind::system, {{0, 1000}, {2000, 3000}, {4000, 5000}});
  engine->setTurns({{"S1", 0, 1000, 0.9f, Vector{0.9f, 0.1f, 0}},
                    {"S2", 2000, 3000, 0.9f, Vector{0, 0, 2}},
                    {"S1", 4000, 5000, 0.9f, Vector{1, 0, 0}}});
  handler()->handle(job());

  const auto all = remotes();
  ASSERT_EQ(all.size(), 2u);
  const Speaker& refined = all[0];
  EXPECT_EQ(refined.id, known);
  EXPECT_EQ(refined.embeddingCount, 4);
  EXPECT_EQ(refined.updatedWallclock, kNow.wallclockNanos);
  const Vector centre = *SpeakerVector::centroid({{0.9f, 0.1f, 0}, {1, 0, 0}});
  EXPECT_EQ(refined.vector(), SpeakerVector::merge(Vector{1, 0, 0}, 3, centre, 1));
  const Speaker& enrolled = all[1];
  EXPECT_EQ(enrolled.name, std::nullopt);
  EXPECT_EQ(enrolled.kind, "remote");
  EXPECT_EQ(enrolled.vector(), (Vector{0, 0, 1}));
  EXPECT_EQ(enrolled.embeddingDim, 3);
  EXPECT_EQ(enrolled.embeddingCount, 1);
  EXPECT_EQ(enrolled.createdWallclock, kNow.wallclockNanos);

  const auto stored = lines();
  EXPECT_EQ(stored[0].speakerId, known);
  EXPECT_EQ(stored[1].speakerId, enrolled.id);
  EXPECT_EQ(stored[2].speakerId, known);
  EXPECT_EQ(stored[1].speaker, "S2");
}

TEST_F(DiarizationJobHandlerTest, TheOwnerIsNeverACandidateAndTwoLabelsMayMatchOneVoice) {
  pool->write([](DatabaseConnection& c) {
    c.execute("UPDATE speaker SET embedding = ?, embedding_dim = 2 WHERE id = 1", SpeakerVector::encode(Vector{1, 0}));
  });
  addSegment(AudioSourceKind::system, {{0, 1000}, {2000, 3000}});
  engine->setTurns({{"A", 0, 1000, 1.0f, Vector{1, 0}}, {"B", 2000, 3000, 1.0f, Vector{1, 0.1f}}});
  handler()->handle(job());
  // Both labels are new to a registry without remote voices; neither joins the other or the owner.
  const auto all = remotes();
  ASSERT_EQ(all.size(), 2u);

  // A later segment whose two labels both sound like the first voice: one count per label.
  addSegment(AudioSourceKind::system, {{0, 1000}, {2000, 3000}}, File::plain, kSegment + 1);
  engine->setTurns({{"A", 0, 1000, 1.0f, Vector{1, 0}}, {"B", 2000, 3000, 1.0f, Vector{1, 0.01f}}});
  handler()->handle(job(kSegment + 1));
  const auto after = remotes();
  EXPECT_EQ(after[0].embeddingCount, 3);
  EXPECT_EQ(after[1].embeddingCount, 1);
  for (const Transcript& line : lines(kSegment + 1)) EXPECT_EQ(line.speakerId, after[0].id);
}

}  // namespace
}  // namespace orlume
