#include "OrlumeCore/Storage/Schema.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::TemporaryDirectory;

// One plaintext database with the whole schema; each test writes what it needs.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt); }

  template <class... Args>
  void exec(const std::string& sql, const Args&... args) {
    db->write([&](DatabaseConnection& c) { c.execute(sql, args...); });
  }
  template <class T = int64_t, class... Args>
  std::optional<T> scalar(const std::string& sql, const Args&... args) {
    return db->read([&](DatabaseConnection& c) { return c.scalar<T>(sql, args...); });
  }
  int64_t count(const std::string& sqlFrom) { return *scalar("SELECT count(*) FROM " + sqlFrom); }

  template <class... Args>
  void expectConstraintViolation(const std::string& sql, const Args&... args) {
    try {
      exec(sql, args...);
      ADD_FAILURE() << "accepted: " << sql;
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.isConstraintViolation()) << error.what();
    }
  }

  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> names;
    db->read([&](DatabaseConnection& c) {
      c.forEach("SELECT name FROM pragma_table_info(?)", [&](Statement& row) {
        names.push_back(row.get<std::string>(0));
      }, table);
    });
    return names;
  }

  void insertMoment(int64_t id, std::optional<int64_t> displayId = std::nullopt) {
    exec("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id) "
         "VALUES (?, 1, ?, 0, ?)", id, id, displayId);
  }

  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
};

TEST_F(SchemaTest, TablesHaveTheirColumnsInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"moment", {"id", "captured_monotonic", "captured_wallclock", "tz_offset", "app_bundle_id", "app_name",
                  "window_title", "display_id", "frame_locator", "deleted_at", "tombstone_reason",
                  "boot_session", "scene_classified_at"}},
      {"ocr_observation", {"id", "moment_id", "captured_monotonic", "captured_wallclock", "tz_offset", "text",
                           "app_bundle_id", "window_title", "display_id", "frame_locator", "deleted_at",
                           "enriched_at"}},
      {"audio_segment", {"id", "source", "captured_monotonic", "captured_wallclock", "tz_offset",
                         "ended_wallclock", "duration_ms", "sample_rate", "channels", "file_path",
                         "transcribed", "deleted_at", "boot_session", "diarized"}},
      {"transcript", {"id", "audio_segment_id", "captured_monotonic", "captured_wallclock", "tz_offset", "text",
                      "source", "start_ms", "end_ms", "confidence", "engine", "deleted_at", "boot_session",
                      "speaker", "speaker_confidence", "speaker_id", "enriched_at", "echo_of",
                      "echo_checked"}},
      {"video_chunk", {"id", "display_id", "captured_monotonic", "captured_wallclock", "tz_offset",
                       "boot_session", "ended_wallclock", "duration_ms", "frame_count", "file_path",
                       "deleted_at", "tombstone_reason", "deduped_count"}},
      {"job", {"id", "type", "payload", "state", "priority", "attempts", "max_attempts", "available_at",
               "lease_expires_at", "claim_token", "last_error", "idempotency_key", "enqueued_at", "updated_at"}},
  };
  for (const auto& [table, names] : expected) EXPECT_EQ(columns(table), names) << table;
}

TEST_F(SchemaTest, IndexesExistWithTheirColumns) {
  const std::vector<std::tuple<std::string, std::string, bool>> expected = {
      {"moment_on_wallclock", "captured_wallclock", false},
      {"moment_on_boot_monotonic", "boot_session,captured_monotonic", false},
      {"ocr_observation_on_moment", "moment_id", false},
      {"capture_state_event_on_wallclock", "captured_wallclock", false},
      {"job_idempotency", "idempotency_key", true},
      {"job_claimable", "state,available_at,priority", false},
      {"audio_segment_on_wallclock", "captured_wallclock", false},
      {"audio_segment_untranscribed", "transcribed,captured_wallclock", false},
      {"audio_segment_undiarized", "diarized,transcribed", false},
      {"transcript_on_segment", "audio_segment_id", false},
      {"transcript_on_wallclock", "captured_wallclock", false},
      {"transcript_on_speaker_id", "speaker_id", false},
      {"transcript_on_echo", "echo_of", false},
      {"transcript_echo_unchecked", "captured_wallclock", false},
      {"video_chunk_on_display_wallclock", "display_id,captured_wallclock", false},
      {"entity_on_kind_name", "kind,name_norm", true},
      {"entity_mention_on_entity", "entity_id", false},
      {"entity_mention_unique", "source_table,source_id,entity_id,char_start", true},
      {"entity_mention_on_source", "source_table,source_id", false},
      {"episode_on_boot_start", "boot_session,start_monotonic", false},
      {"episode_on_wallclock", "start_wallclock", false},
      {"kg_edge_unique", "predicate,subject_type,subject_ref,object_type,object_ref", true},
      {"kg_edge_subject", "subject_type,subject_ref,predicate", false},
      {"kg_edge_object", "object_type,object_ref,predicate", false},
      {"scene_observation_on_moment", "moment_id,rank", false},
      {"scene_observation_on_label", "label", false},
      {"meeting_on_wallclock", "start_wallclock", false},
      {"meeting_on_state", "state,deleted_at", false},
      {"summary_on_period_key", "period,period_key", true},
      {"summary_on_wallclock", "start_wallclock", false},
      {"summary_citation_on_summary", "summary_id", false},
      {"summary_citation_unique", "summary_id,source_table,source_id", true},
  };
  for (const auto& [index, cols, unique] : expected) {
    const auto joined = scalar<std::string>("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(?) ORDER BY seqno)", index);
    EXPECT_EQ(joined.value_or("<missing>"), cols) << index;
    const auto isUnique = scalar("SELECT \"unique\" FROM pragma_index_list((SELECT tbl_name FROM sqlite_master WHERE name = ?)) WHERE name = ?", index, index);
    EXPECT_EQ(isUnique.value_or(-1), unique ? 1 : 0) << index;
  }
}

TEST_F(SchemaTest, OwnerSpeakerRowExists) {
  db->read([](DatabaseConnection& c) {
    Statement row = c.prepare("SELECT id, name, kind, embedding_count, created_wallclock FROM speaker");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.get<int64_t>(0), Schema::ownerSpeakerId);
    EXPECT_EQ(row.get<std::string>(1), "me");
    EXPECT_EQ(row.get<std::string>(2), "owner");
    EXPECT_EQ(row.get<int64_t>(3), 0);
    EXPECT_GT(row.get<int64_t>(4), 0);
    EXPECT_EQ(row.get<int64_t>(4) % 1'000'000'000, 0);
    EXPECT_FALSE(row.step());
  });
}

TEST_F(SchemaTest, DefaultsFillOmittedColumns) {
  insertMoment(10);
  exec("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) VALUES (20, 'system', 1, 20, 0)");
  exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source) "
       "VALUES (30, 20, 1, 30, 0, 'hello', 'system')");
  EXPECT_EQ(*scalar("SELECT boot_session FROM moment"), 0);
  EXPECT_EQ(*scalar("SELECT boot_session FROM audio_segment"), 0);
  EXPECT_EQ(*scalar("SELECT transcribed + diarized FROM audio_segment"), 0);
  EXPECT_EQ(*scalar("SELECT boot_session FROM transcript"), 0);

  exec("INSERT INTO job (type, available_at, enqueued_at, updated_at) VALUES ('ocr', 1, 1, 1)");
  EXPECT_EQ(*scalar<std::string>("SELECT state || ',' || priority || ',' || attempts || ',' || max_attempts FROM job"),
            "pending,0,0,5");

  exec("INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, tz_offset, "
       "confidence, detect_reason, end_reason, mic_seconds, system_seconds, turn_count, speaker_count, detected_at) "
       "VALUES (1, 1, 2, 1, 2, 0, 0.5, 'mic', 'quiet', 1.0, 1.0, 2, 2, 3)");
  EXPECT_EQ(*scalar<std::string>("SELECT state FROM meeting"), "candidate");

  exec("INSERT INTO video_chunk (id, captured_monotonic, captured_wallclock, tz_offset, boot_session, file_path) "
       "VALUES (40, 1, 40, 0, 9, 'video/a.mp4')");
  EXPECT_EQ(*scalar("SELECT frame_count + deduped_count FROM video_chunk"), 0);
  EXPECT_EQ(*scalar("SELECT count(*) FROM moment WHERE scene_classified_at IS NULL"), 1);
}

TEST_F(SchemaTest, ConstraintsRefuseOffendingRows) {
  insertMoment(1);
  exec("INSERT INTO display (fingerprint, first_seen_wallclock) VALUES ('edid:1', 1)");
  exec("INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset) "
       "VALUES ('person', 'Ada', 'ada', 1, 1, 0)");
  exec("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset) VALUES ('day', '2026-12-13', 1, 2, 0)");
  exec("INSERT INTO summary_citation (summary_id, source_table, source_id, captured_wallclock, tz_offset) "
       "VALUES (1, 'moment', 1, 1, 0)");
  exec("INSERT INTO job (type, available_at, enqueued_at, updated_at, idempotency_key) VALUES ('ocr', 1, 1, 1, 'ocr:1')");
  exec("INSERT INTO job (type, available_at, enqueued_at, updated_at) VALUES ('ocr', 1, 1, 1)");
  exec("INSERT INTO job (type, available_at, enqueued_at, updated_at) VALUES ('ocr', 1, 1, 1)");

  expectConstraintViolation("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (1, 1, 1, 0)");
  expectConstraintViolation("INSERT INTO moment (id, captured_monotonic, captured_wallclock) VALUES (2, 1, 1)");
  expectConstraintViolation("INSERT INTO display (fingerprint, first_seen_wallclock) VALUES ('edid:1', 2)");
  expectConstraintViolation("INSERT INTO video_chunk (id, captured_monotonic, captured_wallclock, tz_offset, file_path) "
                            "VALUES (5, 1, 5, 0, 'f')");
  expectConstraintViolation("INSERT INTO job (type, available_at, enqueued_at, updated_at, idempotency_key) "
                            "VALUES ('ocr', 1, 1, 1, 'ocr:1')");
  expectConstraintViolation("INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset) "
                            "VALUES ('person', 'ADA', 'ada', 1, 1, 0)");
  expectConstraintViolation("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset) "
                            "VALUES ('day', '2026-12-13', 1, 2, 0)");
  expectConstraintViolation("INSERT INTO summary_citation (summary_id, source_table, source_id, captured_wallclock, tz_offset) "
                            "VALUES (1, 'moment', 1, 1, 0)");
  expectConstraintViolation("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                            "VALUES (9, 999, 1, 9, 0, 'orphan')");
  EXPECT_EQ(count("job"), 3);
}

TEST_F(SchemaTest, EntityMentionsWithNullCharStartNeverCollide) {
  exec("INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset) "
       "VALUES ('org', 'Acme', 'acme', 1, 1, 0)");
  const std::string insert =
      "INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, captured_wallclock, tz_offset, char_start) "
      "VALUES (1, 'ocr_observation', 5, 1, 1, 0, ?)";
  exec(insert, std::nullopt);
  exec(insert, std::nullopt);
  exec(insert, 3);
  expectConstraintViolation(insert, 3);
  EXPECT_EQ(count("entity_mention"), 3);
}

TEST_F(SchemaTest, DeletingParentsCascadesOrClearsReferences) {
  exec("INSERT INTO display (id, fingerprint, first_seen_wallclock) VALUES (3, 'edid:3', 1)");
  insertMoment(1, 3);
  exec("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, display_id) "
       "VALUES (2, 1, 1, 2, 0, 'text', 3)");
  exec("INSERT INTO scene_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, label, confidence, rank, classified_at) "
       "VALUES (1, 1, 1, 0, 'document', 0.9, 0, 5)");
  exec("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) VALUES (20, 'microphone', 1, 20, 0)");
  exec("INSERT INTO speaker (name, kind, created_wallclock) VALUES ('Guest', 'remote', 1)");
  exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source, speaker_id) "
       "VALUES (30, 20, 1, 30, 0, 'hi', 'microphone', 2)");
  exec("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) VALUES (21, 'system', 1, 21, 0)");
  exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source) "
       "VALUES (31, 21, 1, 31, 0, 'bye', 'system')");

  exec("DELETE FROM display WHERE id = 3");
  EXPECT_EQ(*scalar("SELECT count(*) FROM moment WHERE display_id IS NULL"), 1);
  EXPECT_EQ(*scalar("SELECT count(*) FROM ocr_observation WHERE display_id IS NULL"), 1);
  exec("DELETE FROM speaker WHERE id = 2");
  EXPECT_EQ(*scalar("SELECT count(*) FROM transcript WHERE id = 30 AND speaker_id IS NULL"), 1);
  exec("DELETE FROM moment WHERE id = 1");
  EXPECT_EQ(count("ocr_observation"), 0);
  EXPECT_EQ(count("scene_observation"), 0);
  exec("DELETE FROM audio_segment WHERE id = 21");
  EXPECT_EQ(count("transcript"), 1);
}

TEST_F(SchemaTest, FullTextTablesFollowInsertsUpdatesAndDeletes) {
  insertMoment(1);
  exec("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
       "VALUES (2, 1, 1, 2, 0, 'She runs the Café meeting')");
  auto ocrMatches = [&](const std::string& query) {
    return *scalar("SELECT count(*) FROM ocr_fts JOIN ocr_observation o ON o.id = ocr_fts.rowid WHERE ocr_fts MATCH ?", query);
  };
  EXPECT_EQ(ocrMatches("running"), 1);  // porter stemming
  EXPECT_EQ(ocrMatches("CAFE"), 1);     // case and diacritics folded
  exec("UPDATE ocr_observation SET text = 'quarterly budget' WHERE id = 2");
  EXPECT_EQ(ocrMatches("running"), 0);
  EXPECT_EQ(ocrMatches("budgets"), 1);
  exec("UPDATE ocr_observation SET enriched_at = 5 WHERE id = 2");
  EXPECT_EQ(ocrMatches("budget"), 1);
  exec("DELETE FROM ocr_observation WHERE id = 2");
  EXPECT_EQ(ocrMatches("budget"), 0);

  exec("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) VALUES (20, 'system', 1, 20, 0)");
  exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source) "
       "VALUES (30, 20, 1, 30, 0, 'we shipped the release', 'system')");
  EXPECT_EQ(*scalar("SELECT rowid FROM transcript_fts WHERE transcript_fts MATCH 'ship'"), 30);
  exec("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
       "VALUES ('day', '2026-12-13', 1, 2, 0, 'Planned the roadmap')");
  EXPECT_EQ(*scalar("SELECT count(*) FROM summary_fts WHERE summary_fts MATCH 'roadmaps'"), 1);
}

TEST_F(SchemaTest, SummaryIndexIsFilledFromExistingSummariesWhenCreated) {
  // Roll the last migration back by hand, store a summary, and let the next open redo it.
  db->write([](DatabaseConnection& c) {
    c.executeScript("DROP TRIGGER summary_fts_after_insert; DROP TRIGGER summary_fts_after_delete; "
                    "DROP TRIGGER summary_fts_after_update; DROP TABLE summary_fts; DELETE FROM schema_migrations WHERE identifier = 'v17.summaryFTS';");
    c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
              "VALUES ('week', '2026-W50', 1, 2, 0, 'Weekly planning and hiring')");
  });
  db.reset();
  db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
  EXPECT_EQ(*scalar("SELECT count(*) FROM summary_fts WHERE summary_fts MATCH 'hire'"), 1);
}

TEST_F(SchemaTest, EveryTableAcceptsAndReturnsARow) {
  exec("INSERT INTO display (fingerprint, cg_display_id, label, width_px, height_px, scale_factor, first_seen_wallclock) "
       "VALUES ('edid:9', 1, 'Built-in', 1920, 1080, 1.0, 5)");
  EXPECT_EQ(*scalar<std::string>("SELECT label || width_px || 'x' || height_px FROM display"), "Built-in1920x1080");
  exec("INSERT INTO capture_state_event (id, captured_monotonic, captured_wallclock, tz_offset, kind, detail) "
       "VALUES (5, 1, 5, 3600, 'paused', 'by user')");
  EXPECT_EQ(*scalar<std::string>("SELECT kind || ':' || detail FROM capture_state_event"), "paused:by user");
  exec("INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, tz_offset, "
       "moment_count, dominant_app_bundle_id, dominant_app_name, start_reason, end_reason, created_at) "
       "VALUES (1, 1, 2, 1, 2, 0, 3, 'org.gnome.Terminal', 'Terminal', 'boot', 'idle', 9)");
  EXPECT_EQ(*scalar<std::string>("SELECT dominant_app_name FROM episode"), "Terminal");
  exec("INSERT INTO kg_edge (predicate, subject_type, subject_ref, object_type, object_ref, first_observed_wallclock, "
       "last_observed_wallclock, tz_offset, observation_count, weight) VALUES ('co_occurs_with', 'entity', '1', 'entity', '2', 1, 2, 0, 3, 0.5)");
  EXPECT_DOUBLE_EQ(*scalar<double>("SELECT weight FROM kg_edge"), 0.5);
  exec("INSERT INTO speaker (name, kind, embedding, embedding_dim, created_wallclock) VALUES ('Bo', 'remote', ?, 2, 1)",
       std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(*scalar<std::vector<uint8_t>>("SELECT embedding FROM speaker WHERE name = 'Bo'"),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(count("kg_edge"), 1);
}

}  // namespace
}  // namespace orlume
