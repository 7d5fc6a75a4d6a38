// Records chunk rows in the database, one write transaction per save. Stateless apart from its
// pool; callable from any thread (the pool serialises the writes).
#pragma once

#include <memory>

#include "OrlumeCore/Video/VideoChunkSink.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DatabaseVideoChunkSink final : public VideoChunkSink {
 public:
  explicit DatabaseVideoChunkSink(std::shared_ptr<DatabaseWriter> dbPool);

  // Updates the row with the record's id (every column), or inserts it when there is none. A
  // tombstone already on the row stays: the retention sweep may remove a chunk while it is still
  // open, and closing the chunk must not bring its row back. Every error is discarded.
  void persist(const VideoChunk& chunk) override;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
};

}  // namespace orlume
