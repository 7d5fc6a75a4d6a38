#include "OrlumeCore/Audio/AudioSegment.hpp"

namespace orlume {

namespace {
constexpr const char* kColumns =
    "id, source, channels, transcribed, diarized, captured_monotonic, captured_wallclock, tz_offset, "
    "boot_session, ended_wallclock, duration_ms, sample_rate, file_path, deleted_at";
}

AudioSegment::AudioSegment(const CaptureInstant& at, AudioSourceKind source, std::optional<std::string> filePath,
                           std::optional<int64_t> sampleRate, std::optional<int64_t> channels)
    : id(at.wallclockNanos),
      source(toString(source)),
      capturedMonotonic(at.monotonicNanos),
      capturedWallclock(at.wallclockNanos),
      tzOffset(at.tzOffsetSeconds),
      bootSession(at.bootSession),
      sampleRate(sampleRate),
      channels(channels),
      filePath(std::move(filePath)) {}

AudioSegment AudioSegment::fromRow(const Statement& row) {
  AudioSegment s;
  s.id = row.get<int64_t>("id");
  s.source = row.get<std::string>("source");
  s.channels = row.get<std::optional<int64_t>>("channels");
  s.transcribed = row.get<bool>("transcribed");
  s.diarized = row.get<bool>("diarized");
  s.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  s.capturedWallclock = row.get<int64_t>("captured_wallclock");
  s.tzOffset = row.get<int64_t>("tz_offset");
  s.bootSession = row.get<int64_t>("boot_session");
  s.endedWallclock = row.get<std::optional<int64_t>>("ended_wallclock");
  s.durationMs = row.get<std::optional<int64_t>>("duration_ms");
  s.sampleRate = row.get<std::optional<int64_t>>("sample_rate");
  s.filePath = row.get<std::optional<std::string>>("file_path");
  s.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return s;
}

std::optional<AudioSegment> AudioSegment::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM audio_segment WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::vector<AudioSegment> AudioSegment::fetchAll(DatabaseConnection& db) {
  std::vector<AudioSegment> segments;
  db.forEach(std::string("SELECT ") + kColumns + " FROM audio_segment ORDER BY id",
             [&](Statement& row) { segments.push_back(fromRow(row)); });
  return segments;
}

void AudioSegment::insert(DatabaseConnection& db) const {
  db.execute(std::string("INSERT INTO audio_segment (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", id,
             source, channels, transcribed, diarized, capturedMonotonic, capturedWallclock, tzOffset, bootSession,
             endedWallclock, durationMs, sampleRate, filePath, deletedAt);
}

}  // namespace orlume
