#include "orlumed/TranscriptionLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"
#include "Support/ScriptedDiarizationEngine.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"
#include "Support/SpeechFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFirst = 1'700'000'000'000'000'000;

struct TranscriptionLoopTest : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);
  std::shared_ptr<testing::ScriptedTranscriptionEngine> engine = std::make_shared<testing::ScriptedTranscriptionEngine>(
      std::vector<TranscriptUtterance>{{"ship it on friday", 500, 1500}}, "auralis:base.en");
  std::shared_ptr<testing::ScriptedDiarizationEngine> diarizer = std::make_shared<testing::ScriptedDiarizationEngine>();
  bool draining = false;
  std::optional<bool> modelPresent;  // nothing: the loop is not told
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeTranscriptionLoop(
        {.pool = pool,
         .databaseFolder = dir.path(),
         .modelDir = dir / "models",
         .modelId = "base.en",
         .engine = engine,
         .modelPresent = modelPresent ? std::function<bool()>([this] { return *modelPresent; }) : nullptr,
         .diarizationEngine = diarizer,
         .governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>()),
         .vault = nullptr,
         .isDraining = [this] { return draining; },
         .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }
};

TEST_F(TranscriptionLoopTest, NamesItsModelThenTranscribesQueuedSegmentsAndRestsWhenIdle) {
  for (int i = 0; i < 3; ++i) testing::addToneSegment(*pool, *queue, dir.path(), kFirst + i * 60'000'000'000);
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"transcription loop ready (adaptive, model=base.en, cache=" +
                                            (dir / "models").string() + ")"});
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));
  // The segments handed on to diarization are attributed in the same pass: microphone lines are
  // the owner's.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"transcribed 3 segment(s)", "diarized 3 segment(s)"}));
  const auto rows = pool->read([](DatabaseConnection& c) { return Transcript::fetchForSegment(c, kFirst); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].engine, "auralis:base.en");
  EXPECT_EQ(rows[0].speaker, "me");
  EXPECT_EQ(rows[0].speakerId, 1);
  EXPECT_TRUE(diarizer->calls().empty());

  // Nothing left: no line, the long rest.
  lines.clear();
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15)));
  EXPECT_TRUE(lines.empty());
}

TEST_F(TranscriptionLoopTest, TheSweepRevivesParkedDiarizationAndSkipsDeletedAndUntranscribedSegments) {
  // Four system segments, transcribed elsewhere: one whose diarization job is parked, one
  // deleted, one not transcribed and one without any job.
  const std::vector<int64_t> ids{kFirst, kFirst + 1, kFirst + 2, kFirst + 3};
  for (const int64_t id : ids) {
    testing::addToneSegment(*pool, *queue, dir.path(), id, 1.0, AudioSourceKind::system);
  }
  pool->write([&](DatabaseConnection& c) {
    c.execute("DELETE FROM job");
    c.execute("UPDATE audio_segment SET transcribed = 1 WHERE id <> ?", ids[2]);
    c.execute("UPDATE audio_segment SET deleted_at = 1 WHERE id = ?", ids[1]);
    for (const int64_t id : ids) {
      c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "source, start_ms, end_ms) VALUES (?, ?, 0, ?, 0, 'hello', 'system', 0, 900)",
                id, id, id);
    }
  });
  enqueueDiarizationJob(*queue, ids[0]);
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked', attempts = 5"); });
  diarizer->setTurns({{"S1", 0, 1000, 0.9f, std::vector<float>{1, 0}}});
  modelPresent = false;  // the untranscribed segment stays as it is: this is about diarization

  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  lines.clear();
  // Only the diarization worker ran jobs: the short rest.
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));
  EXPECT_EQ(lines, std::vector<std::string>{"diarized 2 segment(s)"});
  EXPECT_EQ(diarizer->calls().size(), 2u);
  const auto undiarized = DiarizationJobHandler::undiarizedSegmentIds(*pool, std::nullopt);
  EXPECT_TRUE(undiarized.empty());
  const auto states = pool->read([](DatabaseConnection& c) {
    std::vector<std::string> found;
    c.forEach("SELECT payload || ' ' || state FROM job ORDER BY payload",
              [&](Statement& row) { found.push_back(row.get<std::string>(0)); });
    return found;
  });
  EXPECT_EQ(states, (std::vector<std::string>{std::to_string(ids[0]) + " done", std::to_string(ids[3]) + " done"}));
}

std::vector<std::string> jobStates(DatabaseWriter& pool, std::string_view type) {
  return pool.read([&](DatabaseConnection& c) {
    std::vector<std::string> found;
    c.forEach("SELECT payload || ' ' || state || ' ' || attempts FROM job WHERE type = ? ORDER BY CAST(payload AS INTEGER)",
              [&](Statement& row) { found.push_back(row.get<std::string>(0)); }, std::string(type));
    return found;
  });
}

TEST_F(TranscriptionLoopTest, WithoutTheModelNoJobIsSpentAndOnceItArrivesEveryWaitingSegmentIsTranscribedOldestFirst) {
  // Three segments: the oldest one's job parked by an earlier run that had no model, the middle
  // one's job pending, the newest one's job lost.
  const std::vector<int64_t> ids{kFirst, kFirst + 60'000'000'000, kFirst + 120'000'000'000};
  std::vector<fs::path> files;
  for (const int64_t id : ids) files.push_back(testing::addToneSegment(*pool, *queue, dir.path(), id));
  pool->write([&](DatabaseConnection& c) {
    c.execute("UPDATE job SET state = 'parked', attempts = 5, last_error = 'the speech model is missing' "
              "WHERE payload = ?", std::to_string(ids[0]));
    c.execute("DELETE FROM job WHERE payload = ?", std::to_string(ids[2]));
  });
  modelPresent = false;
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "transcription waits for the speech model base.en (not yet in " + (dir / "models").string() +
                          ") \u2014 segments stay queued until it arrives");
  lines.clear();

  // Said once: the passes that follow wait without a word and spend no attempt.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15)));
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(jobStates(*pool, "transcription"),
            (std::vector<std::string>{std::to_string(ids[0]) + " parked 5", std::to_string(ids[1]) + " pending 0"}));

  modelPresent = true;
  lines.clear();
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));
  EXPECT_EQ(lines, (std::vector<std::string>{"speech model base.en in place \u2014 transcribing the segments that "
                                             "waited for it",
                                             "transcribed 3 segment(s)", "diarized 3 segment(s)"}));
  const auto calls = engine->calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(calls[i].file.filename(), files[i].filename()) << i;
  const int64_t untranscribed = pool->read([](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT count(*) FROM audio_segment WHERE transcribed = 0").value_or(-1);
  });
  EXPECT_EQ(untranscribed, 0);
}

TEST_F(TranscriptionLoopTest, APresentModelStillRevivesJobsParkedBeforeThisRunButLeavesLaterFailuresParked) {
  testing::addToneSegment(*pool, *queue, dir.path(), kFirst);
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked', attempts = 5"); });
  engine->failWith("unreadable file");
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));
  EXPECT_EQ(engine->calls().size(), 1u);
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked', attempts = 5"); });
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15)));
  EXPECT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(jobStates(*pool, "transcription"), std::vector<std::string>{std::to_string(kFirst) + " parked 5"});
}

TEST_F(TranscriptionLoopTest, ItsLinesCountOnlyTheJobsThatSucceededAndTheFailuresApart) {
  // System sound, whose speakers the diarizer tells apart (the microphone's are the owner's).
  for (int i = 0; i < 2; ++i) {
    testing::addToneSegment(*pool, *queue, dir.path(), kFirst + i * 60'000'000'000, 1.0, AudioSourceKind::system);
  }
  engine->failWith("decoder error");
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  lines.clear();
  loop.step({});
  EXPECT_EQ(lines, std::vector<std::string>{"transcription failed for 2 segment(s) (retried later; parked after the "
                                            "last attempt)"});

  // Diarization alike: one transcribed segment whose diarization fails.
  engine->failWith(std::nullopt);
  diarizer->failWith("no voice");
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = 0"); });
  lines.clear();
  loop.step({});
  EXPECT_EQ(lines, (std::vector<std::string>{"transcribed 2 segment(s)",
                                             "diarization failed for 2 segment(s) (retried later; parked after the "
                                             "last attempt)"}));
}

TEST_F(TranscriptionLoopTest, ASegmentThatCannotBeDiarizedIsMarkedAfterItsAttemptsAndTheLoopIdles) {
  testing::addToneSegment(*pool, *queue, dir.path(), kFirst, 1.0, AudioSourceKind::system);
  pool->write([&](DatabaseConnection& c) {
    c.execute("DELETE FROM job");
    c.execute("UPDATE audio_segment SET transcribed = 1");
    c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
              "source, start_ms, end_ms) VALUES (?, ?, 0, ?, 0, 'hello', 'system', 0, 900)",
              kFirst, kFirst, kFirst);
  });
  diarizer->failWith("undecodable audio");

  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  // Five attempts, each made due at once instead of after its back-off.
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2))) << attempt;
    pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = 0"); });
  }
  EXPECT_TRUE(DiarizationJobHandler::undiarizedSegmentIds(*pool, std::nullopt).empty());
  EXPECT_EQ(pool->read([](DatabaseConnection& c) {
    return c.scalar<std::string>("SELECT detail FROM capture_state_event WHERE kind = 'diarization_skipped'");
  }),
            "segment " + std::to_string(kFirst) + ": not diarizable: undecodable audio");

  lines.clear();
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15))) << pass;
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(diarizer->calls().size(), 5u);
}

TEST_F(TranscriptionLoopTest, AParkedDiarizationJobIsRevivedOncePerStartNotOnEveryPass) {
  testing::addToneSegment(*pool, *queue, dir.path(), kFirst, 1.0, AudioSourceKind::system);
  pool->write([&](DatabaseConnection& c) {
    c.execute("DELETE FROM job");
    c.execute("UPDATE audio_segment SET transcribed = 1");
    c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
              "source, start_ms, end_ms) VALUES (?, ?, 0, ?, 0, 'hello', 'system', 0, 900)",
              kFirst, kFirst, kFirst);
  });
  // Parked by a failure that is not the file's (the segment stays undiarized).
  enqueueDiarizationJob(*queue, kFirst);
  const auto park = [&] {
    pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked', attempts = 5"); });
  };
  park();
  diarizer->setTurns({{"S1", 0, 1000, 0.9f, std::vector<float>{1, 0}}});
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));  // the start's revival
  EXPECT_EQ(diarizer->calls().size(), 1u);

  pool->write([](DatabaseConnection& c) { c.execute("UPDATE audio_segment SET diarized = 0"); });
  park();
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15))) << pass;
  }
  EXPECT_EQ(diarizer->calls().size(), 1u);
}

}  // namespace
}  // namespace orlume::daemon
