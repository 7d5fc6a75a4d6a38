#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ObservedWriter.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume {
namespace {

using Related = KnowledgeGraphStore::RelatedEntity;
using Evidence = KnowledgeGraphStore::Evidence;

class KnowledgeGraphStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    writer = std::make_shared<testing::ObservedWriter>(db);
  }

  KnowledgeGraphStore store() { return KnowledgeGraphStore(writer); }

  void entity(int64_t id, const char* kind, const char* name, bool deleted = false) {
    db->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "deleted_at) VALUES (?, ?, ?, ?, 0, 0, 0, ?)",
          id, kind, name, name, deleted ? std::optional<int64_t>(1) : std::nullopt);
    });
  }
  // A transcript row in `boot`, captured at monotonic `mono`.
  void transcript(int64_t id, int64_t boot, int64_t mono, bool deleted = false) {
    db->write([&](DatabaseConnection& c) {
      testing::insertTranscriptLine(c, id, "text", 0, 3600, mono);
      c.execute("UPDATE transcript SET boot_session = ?, deleted_at = ? WHERE id = ?", boot,
                deleted ? std::optional<int64_t>(1) : std::nullopt, id);
    });
  }
  // A screen-text row and its moment in `boot`; `deleted` removes the moment.
  void screen(int64_t id, int64_t boot, int64_t mono, bool deleted = false) {
    db->write([&](DatabaseConnection& c) {
      testing::insertScreenText(c, id, "text", id, 3600, mono);
      c.execute("UPDATE moment SET boot_session = ?, deleted_at = ? WHERE id = ?", boot,
                deleted ? std::optional<int64_t>(1) : std::nullopt, id);
    });
  }
  void mention(int64_t entityId, const char* table, int64_t sourceId, int64_t mono, int64_t wall) {
    db->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, captured_wallclock, "
          "tz_offset, char_start) VALUES (?, ?, ?, ?, ?, 3600, ?)",
          entityId, table, sourceId, mono, wall, mono);
    });
  }
  void episode(int64_t boot, int64_t start, int64_t end) {
    db->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
          "tz_offset, moment_count, start_reason, end_reason, created_at) "
          "VALUES (?, ?, ?, 0, 0, 0, 1, 'stream_start', 'stream_end', 0)",
          boot, start, end);
    });
  }
  std::vector<std::string> edges() {
    return db->read([](DatabaseConnection& c) {
      std::vector<std::string> out;
      c.forEach("SELECT * FROM kg_edge ORDER BY id", [&](Statement& r) {
        const KGEdgeRow row = KGEdgeRow::fromRow(r);
        out.push_back(row.predicate + " " + row.subjectType + " " + row.subjectRef + " " + row.objectType + " " +
                      row.objectRef + " n" + std::to_string(row.observationCount) + " w" +
                      std::to_string(static_cast<int>(row.weight)));
      });
      return out;
    });
  }

  // Ada (1) and Beta (2) share an episode in each of boots 1 and 2; Cy (3) and the deleted Dee
  // (4) are in boot 1's only. Rows that are gone carry mentions that count nowhere.
  void buildFixture() {
    entity(1, "person", "Ada");
    entity(2, "organization", "Beta");
    entity(3, "person", "Cy");
    entity(4, "person", "Dee", true);
    episode(1, 0, 100);
    episode(2, 0, 100);
    episode(1, 200, 300);
    transcript(11, 1, 10);
    screen(21, 1, 20);
    transcript(12, 1, 30);
    screen(22, 2, 10);
    transcript(13, 2, 15);
    transcript(14, 1, 250, /*deleted=*/true);
    screen(23, 1, 260, /*deleted=*/true);
    mention(1, "transcript", 11, 10, 1010);
    mention(2, "ocr_observation", 21, 20, 1020);
    mention(3, "transcript", 12, 30, 1030);
    mention(4, "transcript", 12, 31, 1031);
    mention(1, "ocr_observation", 22, 10, 2010);
    mention(2, "transcript", 13, 15, 2015);
    mention(1, "transcript", 14, 250, 3010);
    mention(2, "ocr_observation", 23, 260, 3020);
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
  std::shared_ptr<testing::ObservedWriter> writer;
};

TEST_F(KnowledgeGraphStoreTest, RebuildWritesTheEdgesOfTheLiveMentions) {
  buildFixture();
  EXPECT_EQ(store().rebuild(), 12);
  EXPECT_EQ(edges(), (std::vector<std::string>{
                         "appears_in entity e:1 episode p:1:0 n1 w1",
                         "appears_in entity e:1 episode p:2:0 n1 w1",
                         "appears_in entity e:2 episode p:1:0 n1 w1",
                         "appears_in entity e:2 episode p:2:0 n1 w1",
                         "appears_in entity e:3 episode p:1:0 n1 w1",
                         "appears_in entity e:4 episode p:1:0 n1 w1",
                         "co_occurs_with entity e:1 entity e:2 n2 w2",
                         "co_occurs_with entity e:1 entity e:3 n1 w1",
                         "co_occurs_with entity e:1 entity e:4 n1 w1",
                         "co_occurs_with entity e:2 entity e:3 n1 w1",
                         "co_occurs_with entity e:2 entity e:4 n1 w1",
                         "co_occurs_with entity e:3 entity e:4 n1 w1",
                     }));
  EXPECT_EQ(store().edgeCount(), 12);
  EXPECT_EQ(store().rebuildSignature(), 8 * 1'000'003 + 3);
}

TEST_F(KnowledgeGraphStoreTest, RelatedEntitiesRankLiveEntitiesFromEitherEnd) {
  buildFixture();
  store().rebuild();
  const auto s = store();
  EXPECT_EQ(s.relatedEntities(1, std::nullopt, 40),
            (std::vector<Related>{{2, "organization", "Beta", 2, 1010, 2015}, {3, "person", "Cy", 1, 1010, 1030}}));
  EXPECT_EQ(s.relatedEntities(1, "person", 40), (std::vector<Related>{{3, "person", "Cy", 1, 1010, 1030}}));
  // Cy is the object of both of its edges; equal counts come back by name.
  const auto ofCy = s.relatedEntities(3, std::nullopt, 40);
  ASSERT_EQ(ofCy.size(), 2u);
  EXPECT_EQ(ofCy[0].name, "Ada");
  EXPECT_EQ(ofCy[1].name, "Beta");
  EXPECT_EQ(s.relatedEntities(3, std::nullopt, 1).size(), 1u);
  EXPECT_TRUE(s.relatedEntities(99, std::nullopt, 40).empty());

  // A soft-deleted edge is left out of the answers but still counted.
  db->write([](DatabaseConnection& c) {
    c.execute("UPDATE kg_edge SET deleted_at = 1 WHERE subject_ref = 'e:1' AND object_ref = 'e:2'");
  });
  EXPECT_EQ(s.relatedEntities(1, std::nullopt, 40).size(), 1u);
  EXPECT_EQ(s.edgeCount(), 12);

  // Equal counts rank by weight before name: Beta's heavier edge puts it ahead of Ada.
  db->write([](DatabaseConnection& c) {
    c.execute("UPDATE kg_edge SET weight = 5 WHERE subject_ref = 'e:2' AND object_ref = 'e:3'");
  });
  const auto weighted = s.relatedEntities(3, std::nullopt, 40);
  ASSERT_EQ(weighted.size(), 2u);
  EXPECT_EQ(weighted[0].name, "Beta");
  EXPECT_EQ(weighted[1].name, "Ada");
}

TEST_F(KnowledgeGraphStoreTest, SharedEpisodesAndEvidenceStayInEachEpisodesBoot) {
  buildFixture();
  store().rebuild();
  const auto s = store();
  auto shared = s.sharedEpisodes(1, 2);
  std::sort(shared.begin(), shared.end(), [](const KGNode& a, const KGNode& b) { return a.ref() < b.ref(); });
  EXPECT_EQ(shared, (std::vector<KGNode>{KGNode::episode(1, 0), KGNode::episode(2, 0)}));
  EXPECT_TRUE(s.sharedEpisodes(1, 99).empty());
  EXPECT_TRUE(s.evidence(1, 99, 10).empty());

  // Both episodes span monotonic 0..100; each gives only the rows of its own boot.
  auto evidence = s.evidence(1, 2, 10);
  std::sort(evidence.begin(), evidence.end(),
            [](const Evidence& a, const Evidence& b) { return a.capturedWallclock < b.capturedWallclock; });
  EXPECT_EQ(evidence, (std::vector<Evidence>{{"transcript", 11, 1010},
                                             {"ocr_observation", 21, 1020},
                                             {"ocr_observation", 22, 2010},
                                             {"transcript", 13, 2015}}));
  EXPECT_EQ(s.evidence(1, 2, 1).size(), 1u);
}

TEST_F(KnowledgeGraphStoreTest, EvidenceTakesTheEarliestMentionsUpToTheLimit) {
  entity(1, "person", "Ada");
  entity(2, "person", "Bo");
  episode(1, 0, 100);
  const int64_t walls[] = {5050, 5010, 5040, 5030, 5020};
  for (int64_t i = 0; i < 5; ++i) {
    transcript(30 + i, 1, 10 + i);
    mention(1 + i % 2, "transcript", 30 + i, 10 + i, walls[i]);
  }
  store().rebuild();
  EXPECT_EQ(store().evidence(1, 2, 3), (std::vector<Evidence>{{"transcript", 31, 5010},
                                                              {"transcript", 34, 5020},
                                                              {"transcript", 33, 5030}}));
}

TEST_F(KnowledgeGraphStoreTest, ARebuildReplacesTheGraphAtOnceForEveryReader) {
  // The old graph: one entity in one episode.
  entity(1, "person", "P1");
  episode(1, 0, 1'000);
  transcript(1, 1, 5);
  mention(1, "transcript", 1, 5, 5);
  ASSERT_EQ(store().rebuild(), 1);
  const auto oldGraph = edges();

  // The new one: 155 entities together, 155 + 155·154/2 = 12,090 edges, three batches.
  for (int64_t id = 2; id <= 155; ++id) {
    entity(id, "person", ("P" + std::to_string(id)).c_str());
    mention(id, "transcript", 1, 5 + id, 5 + id);
  }
  writer->writes = 0;
  std::vector<std::pair<int64_t, int64_t>> seen;  // (edges, staged) after each commit
  writer->afterWrite = [&](int) {
    const int64_t staged = db->read([](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT COUNT(*) FROM kg_edge_rebuild"); });
    seen.emplace_back(store().edgeCount(), staged);
  };
  std::atomic<bool> done = false;
  std::set<int64_t> counts;
  std::thread reader([&] {
    const KnowledgeGraphStore readerStore(db);
    while (!done) counts.insert(readerStore.edgeCount());
  });
  EXPECT_EQ(store().rebuild(), 12'090);
  done = true;
  reader.join();
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{1, 5'000}, {1, 10'000}, {12'090, 0}}));
  for (const int64_t count : counts) EXPECT_TRUE(count == 1 || count == 12'090) << count;
  const auto related = store().relatedEntities(1, std::nullopt, 5);
  ASSERT_EQ(related.size(), 5u);
  EXPECT_EQ(related[0].name, "P10");  // all share one episode: by name
}

TEST_F(KnowledgeGraphStoreTest, WithNoLiveMentionsARebuildEmptiesTheTable) {
  buildFixture();
  ASSERT_EQ(store().rebuild(), 12);
  db->write([](DatabaseConnection& c) { c.execute("UPDATE entity_mention SET deleted_at = 1"); });
  EXPECT_EQ(store().rebuild(), 0);
  EXPECT_EQ(store().edgeCount(), 0);
}

TEST_F(KnowledgeGraphStoreTest, AnEdgeRowRoundTripsThroughTheTable) {
  KGEdgeRow row{.predicate = "similar_to", .subjectType = "entity", .subjectRef = "e:1", .objectType = "entity",
                .objectRef = "e:2", .firstObservedWallclock = 10, .lastObservedWallclock = 20, .tzOffset = -18000,
                .observationCount = 3, .weight = 0.25, .deletedAt = 99};
  db->write([&](DatabaseConnection& c) { row.insert(c); });
  ASSERT_TRUE(row.id.has_value());
  const auto stored = db->read([&](DatabaseConnection& c) {
    std::optional<KGEdgeRow> found;
    c.forEach("SELECT * FROM kg_edge WHERE id = ?", [&](Statement& r) { found = KGEdgeRow::fromRow(r); }, *row.id);
    return found;
  });
  EXPECT_EQ(stored, row);
}

TEST_F(KnowledgeGraphStoreTest, AReadOnlyPoolAnswersButDoesNotRebuild) {
  buildFixture();
  store().rebuild();
  const KnowledgeGraphStore readOnly(OrlumeStore::openReader(dir / "orlume.sqlite", std::nullopt));
  EXPECT_EQ(readOnly.relatedEntities(1, std::nullopt, 40).size(), 2u);
  EXPECT_THROW(readOnly.rebuild(), std::logic_error);
  EXPECT_EQ(readOnly.edgeCount(), 12);
}

}  // namespace
}  // namespace orlume
