// One HEVC chunk file of one display: a row of table "video_chunk", keyed by the wall-clock
// nanoseconds of the chunk's first frame, and the chunk's file name. Plain values; the row is
// written when the chunk opens and completed when it closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

// The time range of one chunk; an open chunk has no end.
struct VideoChunkSpan {
  int64_t id = 0;
  std::optional<int64_t> displayId;
  int64_t startWallclock = 0;
  std::optional<int64_t> endWallclock;

  bool operator==(const VideoChunkSpan&) const = default;
};

struct VideoChunk {
  static constexpr const char* databaseTableName = "video_chunk";
  static constexpr const char* fileNamePrefix = "screen-";
  static constexpr const char* fileExtension = ".mov";

  int64_t id = 0;
  std::optional<int64_t> displayId;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  int64_t bootSession = 0;
  std::optional<int64_t> endedWallclock;
  std::optional<int64_t> durationMs;
  int64_t frameCount = 0;
  int64_t dedupedCount = 0;
  std::string filePath;
  std::optional<int64_t> deletedAt;
  std::optional<std::string> tombstoneReason;

  VideoChunk() = default;
  // A chunk that starts at `at`: id and capturedWallclock are its wall-clock nanoseconds, no
  // frames yet, no end, live.
  VideoChunk(const CaptureInstant& at, std::optional<int64_t> displayId, std::string filePath);

  VideoChunkSpan span() const { return {id, displayId, capturedWallclock, endedWallclock}; }

  // "screen-<display id, or x when absent>-<start ns>.mov".
  static std::string fileName(std::optional<int64_t> displayId, int64_t startNanos);

  // Reads the current row by column name. Throws DatabaseError when id, captured_monotonic,
  // captured_wallclock, tz_offset, boot_session, frame_count, deduped_count or file_path is
  // NULL; the other columns may be NULL.
  static VideoChunk fromRow(const Statement& row);
  static std::optional<VideoChunk> fetchOne(DatabaseConnection& db, int64_t id);
  static std::vector<VideoChunk> fetchAll(DatabaseConnection& db);

  // All thirteen columns; the insert aborts on an existing id (the engine's constraint error).
  void insert(DatabaseConnection& db) const;
  // Rewrites every column of the row with this id; returns whether a row was changed.
  bool update(DatabaseConnection& db) const;

  bool operator==(const VideoChunk&) const = default;
};

}  // namespace orlume
