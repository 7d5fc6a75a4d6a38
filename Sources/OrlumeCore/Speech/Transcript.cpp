#include "OrlumeCore/Speech/Transcript.hpp"

namespace orlume {
namespace {

constexpr int64_t nanosPerMilli = 1'000'000;
constexpr const char* kColumns =
    "id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, boot_session, text, source, "
    "start_ms, end_ms, confidence, engine, speaker, speaker_confidence, speaker_id, deleted_at";

}  // namespace

Transcript::Transcript(const TranscriptUtterance& utterance, const AudioSegment& segment, std::string engine)
    : id(segment.capturedWallclock + utterance.startMs * nanosPerMilli),
      audioSegmentId(segment.id),
      capturedMonotonic(segment.capturedMonotonic + utterance.startMs * nanosPerMilli),
      capturedWallclock(id),
      tzOffset(segment.tzOffset),
      bootSession(segment.bootSession),
      text(utterance.text),
      source(segment.source),
      startMs(utterance.startMs),
      endMs(utterance.endMs),
      engine(std::move(engine)) {
  if (utterance.confidence) confidence = static_cast<double>(*utterance.confidence);
}

Transcript Transcript::fromRow(const Statement& row) {
  Transcript t;
  t.id = row.get<int64_t>("id");
  t.audioSegmentId = row.get<int64_t>("audio_segment_id");
  t.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  t.capturedWallclock = row.get<int64_t>("captured_wallclock");
  t.tzOffset = row.get<int64_t>("tz_offset");
  t.bootSession = row.get<int64_t>("boot_session");
  t.text = row.get<std::string>("text");
  t.source = row.get<std::string>("source");
  t.startMs = row.get<std::optional<int64_t>>("start_ms");
  t.endMs = row.get<std::optional<int64_t>>("end_ms");
  t.confidence = row.get<std::optional<double>>("confidence");
  t.engine = row.get<std::optional<std::string>>("engine");
  t.speaker = row.get<std::optional<std::string>>("speaker");
  t.speakerConfidence = row.get<std::optional<double>>("speaker_confidence");
  t.speakerId = row.get<std::optional<int64_t>>("speaker_id");
  t.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return t;
}

std::optional<Transcript> Transcript::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM transcript WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::vector<Transcript> Transcript::fetchForSegment(DatabaseConnection& db, int64_t audioSegmentId) {
  std::vector<Transcript> rows;
  db.forEach(std::string("SELECT ") + kColumns + " FROM transcript WHERE audio_segment_id = ? ORDER BY id",
             [&](Statement& row) { rows.push_back(fromRow(row)); }, audioSegmentId);
  return rows;
}

std::vector<Transcript> Transcript::fetchAttributed(DatabaseConnection& db) {
  std::vector<Transcript> rows;
  db.forEach(std::string("SELECT ") + kColumns + " FROM transcript WHERE speaker IS NOT NULL ORDER BY id",
             [&](Statement& row) { rows.push_back(fromRow(row)); });
  return rows;
}

void Transcript::insert(DatabaseConnection& db) const {
  db.execute(std::string("INSERT INTO transcript (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", id,
             audioSegmentId, capturedMonotonic, capturedWallclock, tzOffset, bootSession, text, source, startMs,
             endMs, confidence, engine, speaker, speakerConfidence, speakerId, deletedAt);
}

}  // namespace orlume
