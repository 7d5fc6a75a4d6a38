#include "OrlumeCore/Video/VideoChunk.hpp"

namespace orlume {

namespace {
constexpr const char* kColumns =
    "id, display_id, captured_monotonic, captured_wallclock, tz_offset, boot_session, "
    "ended_wallclock, duration_ms, frame_count, deduped_count, file_path, deleted_at, tombstone_reason";
}

VideoChunk::VideoChunk(const CaptureInstant& at, std::optional<int64_t> displayId, std::string filePath)
    : id(at.wallclockNanos),
      displayId(displayId),
      capturedMonotonic(at.monotonicNanos),
      capturedWallclock(at.wallclockNanos),
      tzOffset(at.tzOffsetSeconds),
      bootSession(at.bootSession),
      filePath(std::move(filePath)) {}

std::string VideoChunk::fileName(std::optional<int64_t> displayId, int64_t startNanos) {
  return std::string(fileNamePrefix) + (displayId ? std::to_string(*displayId) : std::string("x")) + "-" +
         std::to_string(startNanos) + fileExtension;
}

VideoChunk VideoChunk::fromRow(const Statement& row) {
  VideoChunk chunk;
  chunk.id = row.get<int64_t>("id");
  chunk.displayId = row.get<std::optional<int64_t>>("display_id");
  chunk.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  chunk.capturedWallclock = row.get<int64_t>("captured_wallclock");
  chunk.tzOffset = row.get<int64_t>("tz_offset");
  chunk.bootSession = row.get<int64_t>("boot_session");
  chunk.endedWallclock = row.get<std::optional<int64_t>>("ended_wallclock");
  chunk.durationMs = row.get<std::optional<int64_t>>("duration_ms");
  chunk.frameCount = row.get<int64_t>("frame_count");
  chunk.dedupedCount = row.get<int64_t>("deduped_count");
  chunk.filePath = row.get<std::string>("file_path");
  chunk.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  chunk.tombstoneReason = row.get<std::optional<std::string>>("tombstone_reason");
  return chunk;
}

std::optional<VideoChunk> VideoChunk::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM video_chunk WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::vector<VideoChunk> VideoChunk::fetchAll(DatabaseConnection& db) {
  std::vector<VideoChunk> chunks;
  db.forEach(std::string("SELECT ") + kColumns + " FROM video_chunk ORDER BY id",
             [&](Statement& row) { chunks.push_back(fromRow(row)); });
  return chunks;
}

void VideoChunk::insert(DatabaseConnection& db) const {
  db.execute(std::string("INSERT INTO video_chunk (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", id,
             displayId, capturedMonotonic, capturedWallclock, tzOffset, bootSession, endedWallclock, durationMs,
             frameCount, dedupedCount, filePath, deletedAt, tombstoneReason);
}

bool VideoChunk::update(DatabaseConnection& db) const {
  db.execute(
      "UPDATE video_chunk SET display_id = ?, captured_monotonic = ?, captured_wallclock = ?, tz_offset = ?, "
      "boot_session = ?, ended_wallclock = ?, duration_ms = ?, frame_count = ?, deduped_count = ?, "
      "file_path = ?, deleted_at = ?, tombstone_reason = ? WHERE id = ?",
      displayId, capturedMonotonic, capturedWallclock, tzOffset, bootSession, endedWallclock, durationMs,
      frameCount, dedupedCount, filePath, deletedAt, tombstoneReason, id);
  return db.changes() > 0;
}

}  // namespace orlume
