#include <gtest/gtest.h>

#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEnqueuer.hpp"
#include "OrlumeCore/Knowledge/EnrichmentJobHandler.hpp"
#include "OrlumeCore/Knowledge/EnrichmentPayload.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume {
namespace {

using Source = EntityStore::Source;
using Code = EnrichmentJobHandler::EnrichmentJobError::Code;
constexpr int64_t kSecond = 1'000'000'000;

TEST(EnrichmentPayload, EncodesDecodesAndKeys) {
  EXPECT_EQ(EnrichmentPayload::encode(Source::transcript, 42), "transcript:42");
  EXPECT_EQ(EnrichmentPayload::idempotencyKey(Source::transcript, 42), "enrich:transcript:42");
  EXPECT_EQ(EnrichmentPayload::idempotencyKey(Source::ocr, 7), "enrich:ocr_observation:7");
  EXPECT_EQ(EnrichmentPayload::keyPrefix(Source::ocr), "enrich:ocr_observation:");
  const struct {
    const char* payload;
    std::optional<std::pair<Source, int64_t>> decoded;
  } cases[] = {
      {"transcript:42", std::make_pair(Source::transcript, int64_t{42})},
      {"ocr_observation:9", std::make_pair(Source::ocr, int64_t{9})},
      {"transcript:+42", std::make_pair(Source::transcript, int64_t{42})},
      {"transcript:-1", std::make_pair(Source::transcript, int64_t{-1})},
      {"ocr:42", std::nullopt},
      {"transcript:", std::nullopt},
      {":42", std::nullopt},
      {"transcript", std::nullopt},
      {"transcript:42:1", std::nullopt},
      {"transcript: 42", std::nullopt},
      {"transcript:99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(EnrichmentPayload::decode(c.payload), c.decoded) << c.payload;
}

class EnrichmentJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    queue = std::make_shared<JobQueue>(db, JobQueue::Config::defaults(), clock.function());
    auto ownedProbe = std::make_unique<testing::FakeResourceProbe>();
    probe = ownedProbe.get();
    governor = std::make_shared<ResourceGovernor>(std::move(ownedProbe));
    store = std::make_unique<EntityStore>(db, clock.function());
    handler = std::make_shared<EnrichmentJobHandler>(std::make_shared<NLEnrichmentEngine>(), *store, governor);
    worker = std::make_unique<JobWorker>(queue, "enrichment",
                                         std::map<std::string, std::shared_ptr<JobHandler>>{{"enrichment", handler}});
    enqueuer = std::make_unique<EnrichmentEnqueuer>(*store, queue);
  }

  void addScreen(int64_t id, const std::string& text) {
    db->write([&](DatabaseConnection& c) { testing::insertScreenText(c, id, text, id * kSecond); });
  }
  void addTranscript(int64_t id, const std::string& text) {
    db->write([&](DatabaseConnection& c) { testing::insertTranscriptLine(c, id, text, id * kSecond); });
  }
  std::vector<Job> jobs() {
    return db->read([](DatabaseConnection& c) {
      std::vector<Job> all;
      c.forEach("SELECT * FROM job ORDER BY id", [&](Statement& r) { all.push_back(Job::fromRow(r)); });
      return all;
    });
  }
  int64_t count(const char* sql) {
    return db->read([&](DatabaseConnection& c) { return *c.scalar<int64_t>(sql); });
  }
  Job jobFor(std::optional<std::string> payload) {
    Job job;
    job.id = 1;
    job.type = "enrichment";
    job.payload = std::move(payload);
    return job;
  }
  Code errorOf(const Job& job) {
    try {
      handler->handle(job);
    } catch (const EnrichmentJobHandler::EnrichmentJobError& error) {
      return error.code();
    }
    ADD_FAILURE() << "no error";
    return Code::badPayload;
  }

  testing::TemporaryDirectory dir;
  testing::FakeClock clock{1'000 * kSecond};
  std::shared_ptr<DatabasePool> db;
  std::shared_ptr<JobQueue> queue;
  testing::FakeResourceProbe* probe = nullptr;
  std::shared_ptr<ResourceGovernor> governor;
  std::unique_ptr<EntityStore> store;
  std::shared_ptr<EnrichmentJobHandler> handler;
  std::unique_ptr<JobWorker> worker;
  std::unique_ptr<EnrichmentEnqueuer> enqueuer;
};

TEST_F(EnrichmentJobsTest, SweepEnqueuesScreenRowsFirstAndOnlyOnce) {
  addScreen(3, "c");
  addScreen(1, "a");
  addScreen(2, "b");
  addTranscript(5, "e");
  addTranscript(4, "d");
  EXPECT_EQ(enqueuer->sweep(500), 5);
  const auto all = jobs();
  ASSERT_EQ(all.size(), 5u);
  const std::vector<std::string> payloads{"ocr_observation:1", "ocr_observation:2", "ocr_observation:3",
                                          "transcript:4", "transcript:5"};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].payload, payloads[i]);
    EXPECT_EQ(all[i].idempotencyKey, "enrich:" + payloads[i]);
    EXPECT_EQ(all[i].type, "enrichment");
    EXPECT_EQ(all[i].priority, 0);
    EXPECT_EQ(all[i].maxAttempts, 5);
  }
  EXPECT_EQ(enqueuer->sweep(500), 0);
  EXPECT_EQ(jobs().size(), 5u);
  EXPECT_EQ(enqueuer->sweep(1), 0);  // the first row of each table is queued already
}

TEST_F(EnrichmentJobsTest, JobsEnrichRowsEndToEnd) {
  addScreen(1, "Nora Whitfield (Acme Corp) \u2014 see https://acme.example.com/q3");
  addTranscript(2, "Could you ping Nora Whitfield about Lisbon?");
  addTranscript(3, "   ");  // blank: enriched once, with nothing found
  EXPECT_EQ(enqueuer->sweep(500), 3);
  EXPECT_EQ(worker->drain(10), 3);
  EXPECT_EQ(count("SELECT count(*) FROM job WHERE state = 'done'"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM ocr_observation WHERE enriched_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM transcript WHERE enriched_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT mention_count FROM entity WHERE kind = 'person' AND name_norm = 'nora whitfield'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE kind = 'organization' AND name_norm = 'acme corp'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE kind = 'link'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE kind = 'action_item'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM entity_mention WHERE source_table = 'transcript' AND source_id = 3"), 0);
  // Nothing is new: the blank row and the done jobs are not revived.
  EXPECT_EQ(enqueuer->sweep(500), 0);
  EXPECT_EQ(worker->drain(10), 0);
}

// A name found once with evidence ("with ...") is known to later rows that show it bare; what
// was never found stays nothing, and a deleted entity is forgotten.
TEST_F(EnrichmentJobsTest, NamesStoredFromEarlierRowsAreKnownToLaterOnes) {
  addScreen(1, "Lunch with Casimir Tollefsen");
  addScreen(2, "Casimir Tollefsen");
  addTranscript(3, "so Casimir Tollefsen says the Process Backlog is long");
  addScreen(4, "Quellan Ashgrove");
  EXPECT_EQ(enqueuer->sweep(500), 4);
  EXPECT_EQ(worker->drain(10), 4);
  EXPECT_EQ(count("SELECT mention_count FROM entity WHERE kind = 'person' AND name_norm = 'casimir tollefsen'"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE name_norm IN ('process backlog', 'quellan ashgrove')"), 0);

  EXPECT_EQ(store->knownNameKind("casimir tollefsen"), EntityKind::person);
  EXPECT_EQ(store->knownNameKind("Casimir Tollefsen"), std::nullopt);  // canonical names only
  db->write([](DatabaseConnection& c) {
    c.execute("UPDATE entity SET deleted_at = 1 WHERE name_norm = 'casimir tollefsen'");
    c.execute("INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, mention_count)\n"
              "VALUES ('link', 'http://x', 'http://x', 1, 1, 0, 9), ('place', 'Jordan', 'jordan', 1, 1, 0, 2),\n"
              "       ('person', 'Jordan', 'jordan', 1, 1, 0, 5)");
  });
  EXPECT_EQ(store->knownNameKind("casimir tollefsen"), std::nullopt);
  EXPECT_EQ(store->knownNameKind("http://x"), std::nullopt);
  EXPECT_EQ(store->knownNameKind("jordan"), EntityKind::person);  // the most mentioned kind
}

// "Ysolde" was stored from a chat line while a window hid the rest of her name; later the whole
// name stood alone in another window's text. The person takes it, mentions and all, and a lone
// name at a window's column break makes no person of its own.
TEST_F(EnrichmentJobsTest, APersonStoredUnderALoneGivenNameTakesTheWholeNameWhenSeenAlone) {
  addScreen(1, "Hi Ysolde, the deploy is done");
  addScreen(2, "ping Ysolde\tload 74");
  addScreen(3, "Ysolde Brannigan");
  addScreen(4, "ping Tamsin\tload 111");
  EXPECT_EQ(enqueuer->sweep(500), 4);
  EXPECT_EQ(worker->drain(10), 4);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE kind = 'person'"), 1);
  EXPECT_EQ(count("SELECT mention_count FROM entity WHERE kind = 'person' AND name_norm = 'ysolde brannigan'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM entity WHERE name_norm IN ('ysolde', 'tamsin')"), 0);
}

TEST_F(EnrichmentJobsTest, HandlerOnARowEnrichedMeanwhileCompletesWithoutWriting) {
  addScreen(1, "Nora Whitfield");
  store->commit(Source::ocr, 1, *store->loadUnenriched(Source::ocr, 1), {});
  handler->handle(jobFor("ocr_observation:1"));
  handler->handle(jobFor("ocr_observation:77"));  // missing row
  EXPECT_EQ(count("SELECT count(*) FROM entity"), 0);
}

TEST_F(EnrichmentJobsTest, BadPayloadsFailAndPostponementIsReportedAsSuch) {
  EXPECT_EQ(errorOf(jobFor(std::nullopt)), Code::badPayload);
  EXPECT_EQ(errorOf(jobFor("ocr:1")), Code::badPayload);
  EXPECT_STREQ(EnrichmentJobHandler::EnrichmentJobError(Code::badPayload).what(), "badPayload");
  EXPECT_FALSE(EnrichmentJobHandler::EnrichmentJobError(Code::badPayload).isPostponement());
  EXPECT_TRUE(EnrichmentJobHandler::EnrichmentJobError(Code::governorPostponed).isPostponement());

  addScreen(1, "Nora Whitfield");
  EXPECT_EQ(enqueuer->sweep(500), 1);
  probe->set({ThermalState::nominal, false, 0, 700});  // over the memory soft cap
  const auto outcome = worker->tick();
  EXPECT_EQ(outcome.kind, JobWorker::TickOutcome::Kind::postponed);
  const Job job = jobs().front();
  EXPECT_EQ(job.state, "pending");
  EXPECT_EQ(job.attempts, 0);
  EXPECT_EQ(job.lastError, "governorPostponed");
  EXPECT_EQ(count("SELECT count(*) FROM ocr_observation WHERE enriched_at IS NULL"), 1);
}

TEST_F(EnrichmentJobsTest, RowsThatFailedForGoodAreNotRevivedNorHoldBackNewRows) {
  // Rows whose jobs park: a trigger refuses their mentions.
  db->write([](DatabaseConnection& c) {
    c.executeScript(
        "CREATE TRIGGER refuse BEFORE UPDATE OF enriched_at ON ocr_observation WHEN OLD.id <= 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  });
  addScreen(1, "Nora");
  addScreen(2, "Ingrid");
  EXPECT_EQ(enqueuer->sweep(2), 2);
  for (int attempt = 0; attempt < 5; ++attempt) {
    worker->drain(10);
    clock.advance(400 * kSecond);  // past every back-off
  }
  EXPECT_EQ(queue->stats().parked, 2);
  addScreen(3, "Zoë");
  // The parked rows neither come back nor use up the limit of 2.
  EXPECT_EQ(enqueuer->sweep(2), 1);
  EXPECT_EQ(worker->drain(10), 1);
  EXPECT_EQ(enqueuer->sweep(2), 0);
  EXPECT_EQ(worker->drain(10), 0);
  EXPECT_EQ(queue->stats().parked, 2);
  // Asked to, a sweep revives them, and a revival is no new job.
  EXPECT_EQ(enqueuer->sweep(2, true), 0);
  EXPECT_EQ(queue->stats().parked, 0);
  EXPECT_EQ(queue->stats().pending, 2);
}

TEST_F(EnrichmentJobsTest, BackPressureRefusesQuietly) {
  auto tinyQueue = std::make_shared<JobQueue>(db, JobQueue::Config{.maxPending = 1}, clock.function());
  const EnrichmentEnqueuer tiny(*store, tinyQueue);
  addScreen(1, "a");
  addScreen(2, "b");
  EXPECT_EQ(tiny.sweep(500), 1);
  EXPECT_EQ(jobs().size(), 1u);
}

}  // namespace
}  // namespace orlume
