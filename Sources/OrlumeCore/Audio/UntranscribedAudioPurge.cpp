#include "OrlumeCore/Audio/UntranscribedAudioPurge.hpp"

#include <string>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume::UntranscribedAudioPurge {

std::vector<AudioCompaction::StoredSegment> candidates(DatabaseReader& db) {
  return db.read([](DatabaseConnection& c) {
    std::vector<AudioCompaction::StoredSegment> segments;
    c.forEach(
        "SELECT id, file_path FROM audio_segment\n"
        " WHERE deleted_at IS NULL AND transcribed = 0 AND file_path IS NOT NULL\n"
        " ORDER BY captured_wallclock",
        [&](Statement& row) { segments.push_back({row.get<int64_t>(0), row.get<std::string>(1)}); });
    return segments;
  });
}

void markPurged(DatabaseWriter& db, int64_t id, const CaptureInstant& at) {
  db.write([&](DatabaseConnection& c) {
    c.execute("UPDATE audio_segment SET deleted_at = ? WHERE id = ?", at.wallclockNanos, id);
    CaptureStateEvent(at, CaptureStateEvent::Kind::userForget, "purge-untranscribed audio " + std::to_string(id))
        .insert(c);
  });
}

}  // namespace orlume::UntranscribedAudioPurge
