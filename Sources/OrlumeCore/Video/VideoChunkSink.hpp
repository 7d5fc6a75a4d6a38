// Where the chunk writer records its rows. persist() never fails toward its caller: a row that
// cannot be written is missing or stale afterwards, nothing more. Implementations are callable
// from any thread.
#pragma once

#include "OrlumeCore/Video/VideoChunk.hpp"

namespace orlume {

class VideoChunkSink {
 public:
  VideoChunkSink() = default;
  virtual ~VideoChunkSink() = default;
  VideoChunkSink(const VideoChunkSink&) = delete;
  VideoChunkSink& operator=(const VideoChunkSink&) = delete;

  // Saves the record by its id: the row is created or its columns replaced.
  virtual void persist(const VideoChunk& chunk) = 0;
};

}  // namespace orlume
