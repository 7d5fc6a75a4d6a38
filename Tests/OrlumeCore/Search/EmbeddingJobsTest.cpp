// The embedding store's tables, the payloads, the job handler and the sweep, on a small store
// with the hashing engine standing in for the model.
#include <gtest/gtest.h>

#include <functional>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"
#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"
#include "OrlumeCore/Search/EmbeddingPayload.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "SearchFixtureStore.hpp"
#include "Support/FakeResourceProbe.hpp"

namespace orlume {
namespace {

using Source = EmbeddingStore::Source;

// Returns a vector one element short of its dimensions for every text.
class ShortVectorEngine final : public EmbeddingEngine {
 public:
  std::string name() const override { return "short-d4"; }
  int dimensions() const override { return 4; }
  std::vector<float> embed(std::string_view) const override { return {1, 0, 0}; }
};

TEST(EmbeddingPayloadTest, EncodesAndDecodesOnlyExactForms) {
  EXPECT_EQ(EmbeddingPayload::encode(Source::transcript, 42), "transcript:42");
  EXPECT_EQ(EmbeddingPayload::idempotencyKey(Source::summary, 7, "m-d4"), "embed:m-d4:summary:7");
  const std::pair<const char*, std::optional<std::pair<Source, int64_t>>> cases[] = {
      {"ocr:12", std::pair{Source::ocr, int64_t{12}}},
      {"summary:-3", std::pair{Source::summary, int64_t{-3}}},
      {"transcript:+9", std::pair{Source::transcript, int64_t{9}}},
      {"ocr:12:3", std::nullopt},
      {"ocr:", std::nullopt},
      {":12", std::nullopt},
      {"OCR:12", std::nullopt},
      {"ocr:twelve", std::nullopt},
      {"ocr: 12", std::nullopt},
      {"ocr:99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [payload, decoded] : cases) EXPECT_EQ(EmbeddingPayload::decode(payload), decoded) << payload;
}

class EmbeddingJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = std::make_shared<JobQueue>(fixture.db());
    auto ownedProbe = std::make_unique<testing::FakeResourceProbe>();
    probe = ownedProbe.get();
    governor = std::make_shared<ResourceGovernor>(std::move(ownedProbe));
    useEngine(std::make_shared<HashingEmbeddingEngine>("hash-d8", 8, std::map<std::string, std::vector<float>>{}));
  }

  void useEngine(std::shared_ptr<const EmbeddingEngine> newEngine) {
    engine = std::move(newEngine);
    handler = std::make_shared<EmbeddingJobHandler>(engine, fixture.db(), governor);
    worker = std::make_unique<JobWorker>(queue, "embedding",
                                         std::map<std::string, std::shared_ptr<JobHandler>>{{"embedding", handler}});
    enqueuer = std::make_unique<EmbeddingEnqueuer>(store, queue, engine->name());
  }

  int64_t count(const std::string& sql) {
    return fixture.db()->read([&](DatabaseConnection& c) { return *c.scalar<int64_t>(sql); });
  }
  Job jobFor(std::optional<std::string> payload) {
    Job job;
    job.id = 1;
    job.type = "embedding";
    job.payload = std::move(payload);
    return job;
  }
  int64_t liveNonBlankRows() {
    return count("SELECT (SELECT count(*) FROM ocr_observation WHERE deleted_at IS NULL AND trim(text) <> '') + "
                 "(SELECT count(*) FROM transcript WHERE deleted_at IS NULL AND trim(text) <> '') + "
                 "(SELECT count(*) FROM summary WHERE deleted_at IS NULL AND trim(coalesce(summary, '')) <> '')");
  }
  int64_t vectorCount() {
    int64_t total = 0;
    for (const auto& [source, n] : store.counts()) total += n;
    return total;
  }

  testing::SearchFixtureStore fixture;
  int64_t clockNow = 1'000;
  EmbeddingStore store{fixture.db(), [this] { return clockNow; }};
  std::shared_ptr<JobQueue> queue;
  testing::FakeResourceProbe* probe = nullptr;
  std::shared_ptr<ResourceGovernor> governor;
  std::shared_ptr<const EmbeddingEngine> engine;
  std::shared_ptr<EmbeddingJobHandler> handler;
  std::unique_ptr<JobWorker> worker;
  std::unique_ptr<EmbeddingEnqueuer> enqueuer;
};

TEST_F(EmbeddingJobsTest, PrepareKeepsVectorsForTheSameEngineAndEmptiesThemForAnother) {
  EXPECT_TRUE(store.prepare(*engine));
  for (const Source source : EmbeddingStore::allSources()) EXPECT_EQ(store.counts()[source], 0);
  fixture.addScreen(1, "hello world");
  fixture.addVector("vec_ocr", 1, std::vector<float>(8, 0.5F));
  clockNow = 2'000;
  EXPECT_FALSE(store.prepare(*engine));
  EXPECT_EQ(store.counts()[Source::ocr], 1);
  EXPECT_EQ(count("SELECT updated_wallclock FROM embedding_meta"), 1'000);

  // Another name, then another dimension: each empties the tables and is recorded.
  const HashingEmbeddingEngine renamed("hash-d8-v2", 8, {});
  const HashingEmbeddingEngine narrower("hash-d8-v2", 4, {});
  for (const HashingEmbeddingEngine* other : {&renamed, &narrower}) {
    clockNow += 1'000;
    EXPECT_TRUE(store.prepare(*other)) << other->dimensions();
    for (const Source source : EmbeddingStore::allSources()) EXPECT_EQ(store.counts()[source], 0);
    EXPECT_EQ(count("SELECT count(*) FROM embedding_meta"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM embedding_meta WHERE id = 1 AND model = 'hash-d8-v2'"), 1);
    EXPECT_EQ(count("SELECT dimensions FROM embedding_meta WHERE id = 1"), other->dimensions());
    EXPECT_EQ(count("SELECT updated_wallclock FROM embedding_meta WHERE id = 1"), clockNow);
    if (other == &renamed) {
      EXPECT_FALSE(store.prepare(*other));
      fixture.addVector("vec_ocr", 1, std::vector<float>(8, 0.5F));  // for the next change to drop
    }
  }
}

// A store from before the tables were laid out in partitions: its tables keep answering searches
// by meaning until the embedding store makes them anew, and the jobs then embed every row again,
// under the same keys; the rows and the engine's record stay as they were.
TEST_F(EmbeddingJobsTest, TablesWithoutPartitionsAreMadeAnewAndEveryRowEmbeddedAgain) {
  store.prepare(*engine);
  fixture.addScreen(1, "quarterly budget");
  fixture.addScreen(2, "release notes");
  fixture.addTranscript({.id = 10, .text = "let's meet tomorrow"});
  fixture.addSummary("day", 1, "a day of planning");
  EXPECT_EQ(enqueuer->sweep(500), 4);
  EXPECT_EQ(worker->drain(100), 4);
  fixture.createUnpartitionedVectorTables(8);
  fixture.addVector("vec_ocr", 1, engine->embed("quarterly budget"));
  fixture.addVector("vec_ocr", 2, engine->embed("release notes"));

  const SearchQuery query{.text = "quarterly budget", .mode = SearchMode::semantic, .limit = 5};
  const auto firstFound = [&] {
    const std::vector<SearchHit> hits = SearchService(fixture.reader(), engine).search(query);
    return hits.empty() ? std::nullopt : std::optional(hits.front().capturedWallclock);
  };
  EXPECT_EQ(firstFound(), 1);

  clockNow = 2'000;
  EXPECT_TRUE(store.prepare(*engine));
  fixture.db()->read([](DatabaseConnection& c) {
    for (const Source source : EmbeddingStore::allSources()) EXPECT_TRUE(EmbeddingStore::isPartitioned(source, c));
  });
  EXPECT_EQ(vectorCount(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM embedding_meta WHERE model = 'hash-d8' AND dimensions = 8"), 1);
  enqueuer->sweep(500);
  EXPECT_EQ(worker->drain(100), 4);
  EXPECT_EQ(vectorCount(), liveNonBlankRows());
  EXPECT_EQ(liveNonBlankRows(), 4);
  EXPECT_EQ(firstFound(), 1);
  EXPECT_FALSE(store.prepare(*engine));
  EXPECT_EQ(vectorCount(), 4);
}

TEST_F(EmbeddingJobsTest, ListingSkipsDeletedNullBlankAndEmbeddedRowsOldestFirst) {
  store.prepare(*engine);
  const int64_t s5 = fixture.addSummary("day", 5, "five");
  const int64_t s3 = fixture.addSummary("day", 3, "three");
  fixture.addSummary("day", 9, "nine");
  EXPECT_EQ(store.unembedded(Source::summary, 2),
            (std::vector<EmbeddingStore::Row>{{s5, "five"}, {s3, "three"}}));  // by id, not by start
  fixture.db()->write([&](DatabaseConnection& c) { c.execute("UPDATE summary SET summary = NULL WHERE id = ?", s5); });
  fixture.addTranscript({.id = 1, .text = "spoken"});
  fixture.addTranscript({.id = 2, .text = " \n\u00A0\u2003"});
  fixture.addTranscript({.id = 3, .text = "gone"});
  fixture.addTranscript({.id = 4, .text = "embedded"});
  fixture.softDelete("transcript", 3);
  fixture.addVector("vec_transcript", 4, std::vector<float>(8, 0.1F));
  EXPECT_EQ(store.unembedded(Source::transcript, 10), (std::vector<EmbeddingStore::Row>{{1, "spoken"}}));
  EXPECT_EQ(store.unembedded(Source::summary, 10).size(), 2u);
}

TEST_F(EmbeddingJobsTest, SweepAndJobsGiveEveryLiveNonBlankRowOneVector) {
  store.prepare(*engine);
  fixture.addScreen(1, "quarterly budget");
  fixture.addScreen(2, "   ");
  fixture.addScreen(3, "release notes");
  fixture.addTranscript({.id = 10, .text = "let's meet tomorrow"});
  fixture.addTranscript({.id = 11, .text = "deleted later"});
  fixture.softDelete("transcript", 11);
  fixture.addSummary("day", 1, "a day of planning");
  fixture.db()->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
              "VALUES ('week', 'w1', 0, 1, 0, NULL)");
  });

  EXPECT_EQ(enqueuer->sweep(500), 4);
  EXPECT_EQ(enqueuer->sweep(500), 0);  // already queued
  EXPECT_EQ(worker->drain(100), 4);
  EXPECT_EQ(vectorCount(), liveNonBlankRows());
  EXPECT_EQ(enqueuer->sweep(500), 0);
  EXPECT_EQ(worker->drain(100), 0);  // nothing comes back: the loop can go idle

  // A job for a row that has its vector completes without writing.
  EXPECT_NO_THROW(handler->handle(jobFor("ocr:1")));
  EXPECT_EQ(store.counts()[Source::ocr], 2);
}

TEST_F(EmbeddingJobsTest, DeletedRowsLoseTheirVectorsAtTheNextSweep) {
  store.prepare(*engine);
  fixture.addScreen(1, "kept");
  fixture.addScreen(2, "forgotten");
  fixture.addTranscript({.id = 5, .text = "said"});
  enqueuer->sweep(500);
  worker->drain(100);
  ASSERT_EQ(vectorCount(), 3);
  fixture.softDelete("ocr_observation", 2);
  fixture.db()->write([](DatabaseConnection& c) { c.execute("DELETE FROM transcript WHERE id = 5"); });
  enqueuer->sweep(500);
  EXPECT_EQ(store.counts()[Source::ocr], 1);
  EXPECT_EQ(store.counts()[Source::transcript], 0);
  EXPECT_EQ(vectorCount(), liveNonBlankRows());

  fixture.db()->write([](DatabaseConnection& c) { EmbeddingStore::forget(Source::ocr, 1, c); });
  EXPECT_EQ(store.counts()[Source::ocr], 0);
}

TEST_F(EmbeddingJobsTest, JobsThatSkipWriteNothingAndSummaryIsEmbeddedOnceWritten) {
  store.prepare(*engine);
  fixture.db()->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO summary (id, period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
              "VALUES (7, 'day', 'd7', 0, 1, 0, NULL)");
  });
  for (const char* payload : {"summary:7", "ocr:404", "transcript:1"}) EXPECT_NO_THROW(handler->handle(jobFor(payload)));
  EXPECT_EQ(vectorCount(), 0);
  EXPECT_EQ(queue->enqueue("embedding", "summary:7", 0, 5, EmbeddingPayload::idempotencyKey(Source::summary, 7, engine->name())).kind,
            JobQueue::EnqueueResult::Kind::enqueued);
  EXPECT_EQ(worker->drain(10), 1);  // done, nothing written
  fixture.db()->write([](DatabaseConnection& c) { c.execute("UPDATE summary SET summary = 'planned' WHERE id = 7"); });
  enqueuer->sweep(500);  // the finished job comes back (not counted as new)
  EXPECT_EQ(worker->drain(10), 1);
  EXPECT_EQ(store.counts()[Source::summary], 1);
}

TEST_F(EmbeddingJobsTest, FailuresParkAndPostponementsKeepTheAttempt) {
  store.prepare(*engine);
  for (const char* bad : {"ocr:", "nonsense"}) {
    try {
      handler->handle(jobFor(bad));
      ADD_FAILURE() << bad;
    } catch (const EmbeddingJobHandler::EmbeddingJobError& error) {
      EXPECT_EQ(error.code(), EmbeddingJobHandler::EmbeddingJobError::Code::badPayload);
      EXPECT_FALSE(error.isPostponement());
    }
  }
  probe->set({ThermalState::nominal, false, 0, 700});  // over the memory soft cap
  try {
    handler->handle(jobFor("ocr:1"));
    ADD_FAILURE() << "not postponed";
  } catch (const EmbeddingJobHandler::EmbeddingJobError& error) {
    EXPECT_TRUE(error.isPostponement());
  }
  probe->set({});

  // A vector of the wrong length fails every attempt and parks; later sweeps leave it parked and
  // the loop finds nothing to do, until a sweep is asked to revive it.
  useEngine(std::make_shared<ShortVectorEngine>());
  fixture.addScreen(1, "text");
  try {
    handler->handle(jobFor("ocr:1"));
    ADD_FAILURE() << "wrong length accepted";
  } catch (const EmbeddingError& error) {
    EXPECT_STREQ(error.what(), "embedding dimension mismatch: expected 4, got 3");
  }
  JobQueue::Config instant = JobQueue::Config::defaults();
  instant.backoffBase = 0;
  instant.backoffCap = 0;
  queue = std::make_shared<JobQueue>(fixture.db(), instant);
  useEngine(std::make_shared<ShortVectorEngine>());
  EXPECT_EQ(enqueuer->sweep(500), 1);
  for (int attempt = 0; attempt < 5; ++attempt) worker->drain(1);
  EXPECT_EQ(queue->stats().parked, 1);
  EXPECT_EQ(enqueuer->sweep(500), 0);
  EXPECT_EQ(worker->drain(10), 0);
  EXPECT_EQ(enqueuer->sweep(500, /*reviveParked=*/true), 0);  // revived, not new
  EXPECT_EQ(queue->stats().pending, 1);
}

TEST_F(EmbeddingJobsTest, ABatchWritesTheVectorsOfItsRowsAndGivesEachJobItsOwnOutcome) {
  store.prepare(*engine);
  fixture.addScreen(1, "quarterly budget");
  fixture.addScreen(2, "  ");
  fixture.addScreen(3, "forgotten");
  fixture.softDelete("ocr_observation", 3);
  fixture.addTranscript({.id = 10, .text = "let's meet tomorrow"});
  const std::vector<Job> jobs{jobFor("ocr:1"), jobFor("ocr:2"), jobFor("nonsense"), jobFor("ocr:3"),
                              jobFor("transcript:10"), jobFor("ocr:1")};
  const auto errorCode = [](const std::exception_ptr& error) -> std::optional<EmbeddingJobHandler::EmbeddingJobError::Code> {
    if (!error) return std::nullopt;
    try {
      std::rethrow_exception(error);
    } catch (const EmbeddingJobHandler::EmbeddingJobError& thrown) {
      return thrown.code();
    }
    return std::nullopt;
  };
  using Code = EmbeddingJobHandler::EmbeddingJobError::Code;
  const std::vector<std::exception_ptr> outcomes = handler->handleBatch(jobs);
  ASSERT_EQ(outcomes.size(), jobs.size());
  EXPECT_EQ(errorCode(outcomes[2]), Code::badPayload);
  for (const size_t i : {0, 1, 3, 4, 5}) EXPECT_FALSE(outcomes[i]) << i;
  // The row named twice gets one vector; the blank and the deleted row none.
  EXPECT_EQ(store.counts()[Source::ocr], 1);
  EXPECT_EQ(store.counts()[Source::transcript], 1);

  // Once the governor postpones, the rest of the batch is postponed without running.
  fixture.addScreen(4, "release notes");
  probe->set({ThermalState::nominal, false, 0, 700});
  const std::vector<std::exception_ptr> later = handler->handleBatch({jobFor("ocr:4"), jobFor("nonsense")});
  EXPECT_EQ(errorCode(later[0]), Code::governorPostponed);
  EXPECT_EQ(errorCode(later[1]), Code::governorPostponed);
  EXPECT_EQ(store.counts()[Source::ocr], 1);
}

// Deletes a row while it is being embedded, as a user's delete can land between the job's read
// and its write.
class DeletingEngine final : public EmbeddingEngine {
 public:
  explicit DeletingEngine(std::function<void()> whileEmbedding) : whileEmbedding_(std::move(whileEmbedding)) {}
  std::string name() const override { return "deleting-d4"; }
  int dimensions() const override { return 4; }
  std::vector<float> embed(std::string_view) const override {
    whileEmbedding_();
    return {1, 0, 0, 0};
  }

 private:
  std::function<void()> whileEmbedding_;
};

TEST_F(EmbeddingJobsTest, ARowDeletedWhileItIsEmbeddedGetsNoVector) {
  fixture.addScreen(1, "payroll export");
  fixture.addTranscript({.id = 10, .text = "call me back"});
  useEngine(std::make_shared<DeletingEngine>([this] {
    fixture.softDelete("ocr_observation", 1);
    fixture.softDelete("transcript", 10);
  }));
  store.prepare(*engine);
  const std::vector<std::exception_ptr> outcomes = handler->handleBatch({jobFor("ocr:1"), jobFor("transcript:10")});
  for (const auto& outcome : outcomes) EXPECT_FALSE(outcome);
  EXPECT_EQ(vectorCount(), 0);
}

TEST_F(EmbeddingJobsTest, AModelChangeQueuesEveryRowAgainUnderNewKeys) {
  store.prepare(*engine);
  fixture.addScreen(1, "text");
  enqueuer->sweep(500);
  worker->drain(10);
  useEngine(std::make_shared<HashingEmbeddingEngine>("hash-d16", 16, std::map<std::string, std::vector<float>>{}));
  EXPECT_TRUE(store.prepare(*engine));
  EXPECT_EQ(enqueuer->sweep(500), 1);
  EXPECT_EQ(count("SELECT count(*) FROM job WHERE idempotency_key = 'embed:hash-d16:ocr:1'"), 1);
}

}  // namespace
}  // namespace orlume
