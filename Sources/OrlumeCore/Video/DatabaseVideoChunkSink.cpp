#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"

namespace orlume {

DatabaseVideoChunkSink::DatabaseVideoChunkSink(std::shared_ptr<DatabaseWriter> dbPool) : dbPool_(std::move(dbPool)) {}

void DatabaseVideoChunkSink::persist(const VideoChunk& chunk) {
  try {
    dbPool_->write([&](DatabaseConnection& c) {
      VideoChunk record = chunk;
      if (const auto existing = VideoChunk::fetchOne(c, chunk.id); existing && existing->deletedAt) {
        record.deletedAt = existing->deletedAt;
        record.tombstoneReason = existing->tombstoneReason;
      }
      if (!record.update(c)) record.insert(c);
    });
  } catch (...) {
    // A lost row must never stop capture; the boot reconciler completes rows from the files.
  }
}

}  // namespace orlume
