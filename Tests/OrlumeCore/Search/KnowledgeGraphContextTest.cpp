// Knowledge-graph lines of question answering read from a real knowledge-graph store, rebuilt
// from entities, their mentions and an episode.
#include "OrlumeCore/Search/KnowledgeGraphContext.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume {
namespace {

class KnowledgeGraphContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    db->write([](DatabaseConnection& c) {
      for (const auto& [id, name, mentions] : {std::tuple{1, "Ada", 5}, std::tuple{2, "Beta", 2}, std::tuple{3, "Cyd", 1}}) {
        c.execute("INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
                  "mention_count) VALUES (?, 'person', ?, lower(?), 0, 0, 0, ?)",
                  id, name, name, mentions);
      }
      c.execute("INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, moment_count, start_reason, end_reason, created_at) "
                "VALUES (1, 0, 100, 0, 0, 0, 1, 'stream_start', 'stream_end', 0)");
      for (const auto& [id, mono] : {std::pair{11, 10}, std::pair{12, 30}}) {
        testing::insertTranscriptLine(c, id, "hello", 1000 + mono, 3600, mono);
        c.execute("UPDATE transcript SET boot_session = 1 WHERE id = ?", id);
      }
      for (const auto& [entity, source, mono] : {std::tuple{1, 11, 10}, std::tuple{2, 12, 30}}) {
        c.execute("INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, "
                  "captured_wallclock, tz_offset, char_start) VALUES (?, 'transcript', ?, ?, ?, 3600, 0)",
                  entity, source, mono, 1000 + mono);
      }
    });
    KnowledgeGraphStore(db).rebuild();
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
};

TEST_F(KnowledgeGraphContextTest, NamedEntitiesGetTheirCompanyAndASharedEpisode) {
  const auto reader = OrlumeStore::openReader(dir / "orlume.sqlite", std::nullopt);
  const RAGRetriever retriever(SearchService(reader, nullptr), reader,
                               std::make_shared<KnowledgeGraphContext>(std::make_shared<KnowledgeGraphStore>(reader)));

  const auto blocks = retriever.retrieve("What did Ada and Cyd say?", std::nullopt, std::nullopt, 12, SearchMode::hybrid);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].index, 1);
  EXPECT_EQ(blocks[0].text, "Knowledge graph: \"Ada\" co-occurred in your history with Beta.");
  EXPECT_EQ(blocks[0].citation.source, Citation::Source::episode);
  EXPECT_EQ(blocks[0].citation.episodeRef, "p:1:0");
  EXPECT_EQ(blocks[0].citation.capturedWallclock, 1030);
  EXPECT_EQ(blocks[0].citation.snippet, "Ada \u2014 discussed with Beta");
}

}  // namespace
}  // namespace orlume
