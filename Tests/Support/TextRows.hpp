// Screen-text and transcript rows for tests and benchmarks of what is derived from them: each
// row gets the parent rows its table requires (a moment, an audio segment).
#pragma once

#include <cstdint>
#include <string>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume::testing {

// A moment and its "ocr_observation" row, both with id `id`, captured at `wallclock`.
inline void insertScreenText(DatabaseConnection& c, int64_t id, const std::string& text, int64_t wallclock,
                             int64_t tzOffset = 3600, int64_t monotonic = 0) {
  c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?, ?, ?, ?)", id,
            monotonic, wallclock, tzOffset);
  c.execute(
      "INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      id, id, monotonic, wallclock, tzOffset, text);
}

// A transcript row `id` of a microphone segment that is made when missing.
inline void insertTranscriptLine(DatabaseConnection& c, int64_t id, const std::string& text, int64_t wallclock,
                                 int64_t tzOffset = 3600, int64_t monotonic = 0, int64_t segmentId = 1) {
  c.execute(
      "INSERT OR IGNORE INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) "
      "VALUES (?, 'microphone', 0, ?, ?)",
      segmentId, wallclock, tzOffset);
  c.execute(
      "INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source) "
      "VALUES (?, ?, ?, ?, ?, ?, 'microphone')",
      id, segmentId, monotonic, wallclock, tzOffset, text);
}

}  // namespace orlume::testing
