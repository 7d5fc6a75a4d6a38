#include "OrlumeCore/Storage/Schema.hpp"

#include <string>

namespace orlume {

namespace {

// An external-content FTS5 table over one text column of `content`, kept in step by triggers
// and filled once from the rows already present.
std::string fullTextTable(const std::string& fts, const std::string& content, const std::string& column) {
  return "CREATE VIRTUAL TABLE " + fts + " USING fts5(" + column + ", content='" + content +
         "', content_rowid='id', tokenize='porter unicode61');\n"
         "CREATE TRIGGER " + fts + "_after_insert AFTER INSERT ON " + content + " BEGIN\n"
         "  INSERT INTO " + fts + "(rowid, " + column + ") VALUES (new.id, new." + column + ");\n"
         "END;\n"
         "CREATE TRIGGER " + fts + "_after_delete AFTER DELETE ON " + content + " BEGIN\n"
         "  INSERT INTO " + fts + "(" + fts + ", rowid, " + column + ") VALUES ('delete', old.id, old." + column + ");\n"
         "END;\n"
         // Only a change of the indexed text (or of the row id) touches the index, so that
         // marking rows (enriched_at, deleted_at, ...) stays cheap.
         "CREATE TRIGGER " + fts + "_after_update AFTER UPDATE OF id, " + column + " ON " + content + " BEGIN\n"
         "  INSERT INTO " + fts + "(" + fts + ", rowid, " + column + ") VALUES ('delete', old.id, old." + column + ");\n"
         "  INSERT INTO " + fts + "(rowid, " + column + ") VALUES (new.id, new." + column + ");\n"
         "END;\n"
         "INSERT INTO " + fts + "(" + fts + ") VALUES ('rebuild');\n";
}

void v1Foundation(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE display (
  id INTEGER PRIMARY KEY,
  fingerprint TEXT NOT NULL UNIQUE ON CONFLICT ABORT,
  cg_display_id INTEGER,
  label TEXT,
  width_px INTEGER,
  height_px INTEGER,
  scale_factor DOUBLE,
  first_seen_wallclock INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE TABLE moment (
  id INTEGER PRIMARY KEY,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  app_bundle_id TEXT,
  app_name TEXT,
  window_title TEXT,
  display_id INTEGER REFERENCES display(id) ON DELETE SET NULL,
  frame_locator TEXT,
  deleted_at INTEGER,
  tombstone_reason TEXT
);
CREATE INDEX moment_on_wallclock ON moment(captured_wallclock);
CREATE TABLE ocr_observation (
  id INTEGER PRIMARY KEY,
  moment_id INTEGER NOT NULL REFERENCES moment(id) ON DELETE CASCADE,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  text TEXT NOT NULL,
  app_bundle_id TEXT,
  window_title TEXT,
  display_id INTEGER REFERENCES display(id) ON DELETE SET NULL,
  frame_locator TEXT,
  deleted_at INTEGER
);
CREATE INDEX ocr_observation_on_moment ON ocr_observation(moment_id);
)SQL");
  c.executeScript(fullTextTable("ocr_fts", "ocr_observation", "text"));
  c.executeScript(R"SQL(
CREATE TABLE capture_state_event (
  id INTEGER PRIMARY KEY,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT,
  deleted_at INTEGER
);
CREATE INDEX capture_state_event_on_wallclock ON capture_state_event(captured_wallclock);
)SQL");
}

void v2Jobs(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  payload TEXT,
  state TEXT NOT NULL DEFAULT 'pending',
  priority INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0,
  max_attempts INTEGER NOT NULL DEFAULT 5,
  available_at INTEGER NOT NULL,
  lease_expires_at INTEGER,
  claim_token TEXT,
  last_error TEXT,
  idempotency_key TEXT,
  enqueued_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX job_idempotency ON job(idempotency_key) WHERE idempotency_key IS NOT NULL;
CREATE INDEX job_claimable ON job(state, available_at, priority);
)SQL");
}

void v3Audio(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE audio_segment (
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  ended_wallclock INTEGER,
  duration_ms INTEGER,
  sample_rate INTEGER,
  channels INTEGER,
  file_path TEXT,
  transcribed BOOLEAN NOT NULL DEFAULT 0,
  deleted_at INTEGER
);
CREATE INDEX audio_segment_on_wallclock ON audio_segment(captured_wallclock);
CREATE INDEX audio_segment_untranscribed ON audio_segment(transcribed, captured_wallclock);
)SQL");
}

void v4Transcript(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE transcript (
  id INTEGER PRIMARY KEY,
  audio_segment_id INTEGER NOT NULL REFERENCES audio_segment(id) ON DELETE CASCADE,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  text TEXT NOT NULL,
  source TEXT NOT NULL,
  start_ms INTEGER,
  end_ms INTEGER,
  confidence DOUBLE,
  engine TEXT,
  deleted_at INTEGER
);
CREATE INDEX transcript_on_segment ON transcript(audio_segment_id);
CREATE INDEX transcript_on_wallclock ON transcript(captured_wallclock);
)SQL");
  c.executeScript(fullTextTable("transcript_fts", "transcript", "text"));
}

void v5BootSession(DatabaseConnection& c) {
  c.executeScript(R"SQL(
ALTER TABLE moment ADD COLUMN boot_session INTEGER NOT NULL DEFAULT 0;
ALTER TABLE audio_segment ADD COLUMN boot_session INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transcript ADD COLUMN boot_session INTEGER NOT NULL DEFAULT 0;
CREATE INDEX moment_on_boot_monotonic ON moment(boot_session, captured_monotonic);
)SQL");
}

void v6Diarization(DatabaseConnection& c) {
  c.executeScript(R"SQL(
ALTER TABLE transcript ADD COLUMN speaker TEXT;
ALTER TABLE transcript ADD COLUMN speaker_confidence DOUBLE;
ALTER TABLE audio_segment ADD COLUMN diarized BOOLEAN NOT NULL DEFAULT 0;
CREATE INDEX audio_segment_undiarized ON audio_segment(diarized, transcribed);
)SQL");
}

void v7SpeakerIdentity(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE speaker (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  kind TEXT NOT NULL,
  embedding BLOB,
  embedding_dim INTEGER,
  embedding_count INTEGER NOT NULL DEFAULT 0,
  created_wallclock INTEGER NOT NULL,
  updated_wallclock INTEGER,
  deleted_at INTEGER
);
ALTER TABLE transcript ADD COLUMN speaker_id INTEGER REFERENCES speaker(id) ON DELETE SET NULL;
CREATE INDEX transcript_on_speaker_id ON transcript(speaker_id);
)SQL");
  c.execute(
      "INSERT INTO speaker (id, name, kind, embedding_count, created_wallclock)\n"
      "VALUES (?, 'me', 'owner', 0, CAST(strftime('%s','now') AS INTEGER) * 1000000000)",
      Schema::ownerSpeakerId);
}

void v8VideoChunk(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE video_chunk (
  id INTEGER PRIMARY KEY,
  display_id INTEGER,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  boot_session INTEGER NOT NULL,
  ended_wallclock INTEGER,
  duration_ms INTEGER,
  frame_count INTEGER NOT NULL DEFAULT 0,
  file_path TEXT NOT NULL,
  deleted_at INTEGER,
  tombstone_reason TEXT
);
CREATE INDEX video_chunk_on_display_wallclock ON video_chunk(display_id, captured_wallclock);
)SQL");
}

void v9VideoDedup(DatabaseConnection& c) {
  c.executeScript("ALTER TABLE video_chunk ADD COLUMN deduped_count INTEGER NOT NULL DEFAULT 0");
}

void v10Entity(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE entity (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  name_norm TEXT NOT NULL,
  first_seen_wallclock INTEGER NOT NULL,
  last_seen_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  mention_count INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER
);
CREATE UNIQUE INDEX entity_on_kind_name ON entity(kind, name_norm);
CREATE TABLE entity_mention (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_id INTEGER NOT NULL REFERENCES entity(id) ON DELETE CASCADE,
  source_table TEXT NOT NULL,
  source_id INTEGER NOT NULL,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  char_start INTEGER,
  char_len INTEGER,
  deleted_at INTEGER
);
CREATE INDEX entity_mention_on_entity ON entity_mention(entity_id);
CREATE UNIQUE INDEX entity_mention_unique ON entity_mention(source_table, source_id, entity_id, char_start);
CREATE INDEX entity_mention_on_source ON entity_mention(source_table, source_id);
ALTER TABLE ocr_observation ADD COLUMN enriched_at INTEGER;
ALTER TABLE transcript ADD COLUMN enriched_at INTEGER;
)SQL");
}

void v11Episode(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE episode (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  boot_session INTEGER NOT NULL,
  start_monotonic INTEGER NOT NULL,
  end_monotonic INTEGER NOT NULL,
  start_wallclock INTEGER NOT NULL,
  end_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  moment_count INTEGER NOT NULL,
  dominant_app_bundle_id TEXT,
  dominant_app_name TEXT,
  start_reason TEXT NOT NULL,
  end_reason TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX episode_on_boot_start ON episode(boot_session, start_monotonic);
CREATE INDEX episode_on_wallclock ON episode(start_wallclock);
)SQL");
}

void v12KgEdge(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE kg_edge (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  predicate TEXT NOT NULL,
  subject_type TEXT NOT NULL,
  subject_ref TEXT NOT NULL,
  object_type TEXT NOT NULL,
  object_ref TEXT NOT NULL,
  first_observed_wallclock INTEGER NOT NULL,
  last_observed_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  observation_count INTEGER NOT NULL,
  weight DOUBLE NOT NULL,
  deleted_at INTEGER
);
CREATE UNIQUE INDEX kg_edge_unique ON kg_edge(predicate, subject_type, subject_ref, object_type, object_ref);
CREATE INDEX kg_edge_subject ON kg_edge(subject_type, subject_ref, predicate);
CREATE INDEX kg_edge_object ON kg_edge(object_type, object_ref, predicate);
)SQL");
}

void v13Scene(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE scene_observation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  moment_id INTEGER NOT NULL REFERENCES moment(id) ON DELETE CASCADE,
  captured_monotonic INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  label TEXT NOT NULL,
  confidence DOUBLE NOT NULL,
  rank INTEGER NOT NULL,
  classified_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX scene_observation_on_moment ON scene_observation(moment_id, rank);
CREATE INDEX scene_observation_on_label ON scene_observation(label);
ALTER TABLE moment ADD COLUMN scene_classified_at INTEGER;
)SQL");
}

void v14Meeting(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE meeting (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  boot_session INTEGER NOT NULL,
  start_monotonic INTEGER NOT NULL,
  end_monotonic INTEGER NOT NULL,
  start_wallclock INTEGER NOT NULL,
  end_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  confidence DOUBLE NOT NULL,
  detect_reason TEXT NOT NULL,
  end_reason TEXT NOT NULL,
  dominant_app_bundle_id TEXT,
  mic_seconds DOUBLE NOT NULL,
  system_seconds DOUBLE NOT NULL,
  turn_count INTEGER NOT NULL,
  speaker_count INTEGER NOT NULL,
  detected_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'candidate',
  user_title TEXT,
  title TEXT,
  summary TEXT,
  synthesized_at INTEGER,
  synthesis_model TEXT,
  deleted_at INTEGER
);
CREATE INDEX meeting_on_wallclock ON meeting(start_wallclock);
CREATE INDEX meeting_on_state ON meeting(state, deleted_at);
)SQL");
}

void v15Echo(DatabaseConnection& c) {
  c.executeScript(R"SQL(
ALTER TABLE transcript ADD COLUMN echo_of INTEGER;
CREATE INDEX transcript_on_echo ON transcript(echo_of);
)SQL");
}

void v16Summary(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE summary (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  period TEXT NOT NULL,
  period_key TEXT NOT NULL,
  start_wallclock INTEGER NOT NULL,
  end_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  input_count INTEGER NOT NULL DEFAULT 0,
  coverage_ratio DOUBLE,
  gaps TEXT,
  summary TEXT,
  synthesized_at INTEGER,
  synthesis_model TEXT,
  verified_at INTEGER,
  deleted_at INTEGER
);
CREATE UNIQUE INDEX summary_on_period_key ON summary(period, period_key);
CREATE INDEX summary_on_wallclock ON summary(start_wallclock);
CREATE TABLE summary_citation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  summary_id INTEGER NOT NULL REFERENCES summary(id) ON DELETE CASCADE,
  source_table TEXT NOT NULL,
  source_id INTEGER NOT NULL,
  captured_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX summary_citation_on_summary ON summary_citation(summary_id);
CREATE UNIQUE INDEX summary_citation_unique ON summary_citation(summary_id, source_table, source_id);
)SQL");
}

void v17SummaryFTS(DatabaseConnection& c) {
  c.executeScript(fullTextTable("summary_fts", "summary", "summary"));
}

// The rows still to enrich, found without reading the enriched ones: sweeps list them on every
// pass and the liveness contract counts them, and both would otherwise scan every row ever
// captured, text and all.
void v18Unenriched(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE INDEX ocr_observation_unenriched ON ocr_observation(id) WHERE enriched_at IS NULL AND deleted_at IS NULL;
CREATE INDEX transcript_unenriched ON transcript(id) WHERE enriched_at IS NULL AND deleted_at IS NULL;
)SQL");
}

// Derived tables are rebuilt whole, written in batches so that capture and jobs get the writer
// in between; the batches collect here and reach the table in the transaction of the last one,
// so a reader never sees a table half rebuilt.
void v19RebuildStaging(DatabaseConnection& c) {
  c.executeScript(R"SQL(
CREATE TABLE episode_rebuild (
  id INTEGER PRIMARY KEY,
  boot_session INTEGER NOT NULL,
  start_monotonic INTEGER NOT NULL,
  end_monotonic INTEGER NOT NULL,
  start_wallclock INTEGER NOT NULL,
  end_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  moment_count INTEGER NOT NULL,
  dominant_app_bundle_id TEXT,
  dominant_app_name TEXT,
  start_reason TEXT NOT NULL,
  end_reason TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE kg_edge_rebuild (
  id INTEGER PRIMARY KEY,
  predicate TEXT NOT NULL,
  subject_type TEXT NOT NULL,
  subject_ref TEXT NOT NULL,
  object_type TEXT NOT NULL,
  object_ref TEXT NOT NULL,
  first_observed_wallclock INTEGER NOT NULL,
  last_observed_wallclock INTEGER NOT NULL,
  tz_offset INTEGER NOT NULL,
  observation_count INTEGER NOT NULL,
  weight DOUBLE NOT NULL
);
)SQL");
}

// Each transcript line is checked for echoes once, whenever it was written: a line that came
// long after its capture (a transcription backlog) is checked all the same.
void v20EchoChecked(DatabaseConnection& c) {
  c.executeScript(R"SQL(
ALTER TABLE transcript ADD COLUMN echo_checked BOOLEAN NOT NULL DEFAULT 0;
CREATE INDEX transcript_echo_unchecked ON transcript(captured_wallclock) WHERE echo_checked = 0;
)SQL");
}

}  // namespace

DatabaseMigrator Schema::migrator() {
  DatabaseMigrator migrator;
  migrator.registerMigration("v1.foundation", v1Foundation);
  migrator.registerMigration("v2.jobs", v2Jobs);
  migrator.registerMigration("v3.audio", v3Audio);
  migrator.registerMigration("v4.transcript", v4Transcript);
  migrator.registerMigration("v5.boot_session", v5BootSession);
  migrator.registerMigration("v6.diarization", v6Diarization);
  migrator.registerMigration("v7.speaker_identity", v7SpeakerIdentity);
  migrator.registerMigration("v8.video_chunk", v8VideoChunk);
  migrator.registerMigration("v9.video_dedup", v9VideoDedup);
  migrator.registerMigration("v10.entity", v10Entity);
  migrator.registerMigration("v11.episode", v11Episode);
  migrator.registerMigration("v12.kg_edge", v12KgEdge);
  migrator.registerMigration("v13.scene", v13Scene);
  migrator.registerMigration("v14.meeting", v14Meeting);
  migrator.registerMigration("v15.echo", v15Echo);
  migrator.registerMigration("v16.summary", v16Summary);
  migrator.registerMigration("v17.summaryFTS", v17SummaryFTS);
  migrator.registerMigration("v18.unenriched", v18Unenriched);
  migrator.registerMigration("v19.rebuild_staging", v19RebuildStaging);
  migrator.registerMigration("v20.echo_checked", v20EchoChecked);
  return migrator;
}

}  // namespace orlume
