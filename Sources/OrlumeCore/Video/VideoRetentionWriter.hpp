// Where capture hands frames to video storage (the HEVC chunk writer). Implementations serialise
// their own calls, so the OCR job and the capture coordinator may call from different threads.
// Neither operation fails: a frame the writer cannot keep is dropped and logged by the writer.
#pragma once

#include <cstdint>
#include <optional>

#include "OrlumeCore/Capture/FramePixels.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

class VideoRetentionWriter {
 public:
  VideoRetentionWriter() = default;
  virtual ~VideoRetentionWriter() = default;
  VideoRetentionWriter(const VideoRetentionWriter&) = delete;
  VideoRetentionWriter& operator=(const VideoRetentionWriter&) = delete;

  // Appends the frame to the open chunk of its display (row id; absent displays share a chunk).
  virtual void append(const FramePixels& frame, std::optional<int64_t> displayId, const CaptureInstant& at) = 0;
  // Closes every open chunk; the next frame of a display starts a new one.
  virtual void finalize() = 0;
  // Closes every open chunk whose maximum length has run out by the wall-clock instant
  // `wallclockNanos`, frames coming or not: a quiet screen or a screen held back must not keep a
  // recording open, and unreadable, past the time it promised to close.
  virtual void closeDue(int64_t wallclockNanos) = 0;
};

}  // namespace orlume
