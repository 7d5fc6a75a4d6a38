// The database side of removing every untranscribed segment: which rows qualify, and marking one
// deleted together with the "user_forget" event that records the removal. The caller deletes
// the file first. Stateless; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::UntranscribedAudioPurge {

// Live untranscribed segments with a file, oldest capture first. Throws DatabaseError.
std::vector<AudioCompaction::StoredSegment> candidates(DatabaseReader& db);

// In one write: the row's deleted_at becomes the instant's wall clock, and a "user_forget" event
// "purge-untranscribed audio <id>" is recorded at that instant. Throws DatabaseError.
void markPurged(DatabaseWriter& db, int64_t id, const CaptureInstant& at);

}  // namespace orlume::UntranscribedAudioPurge
