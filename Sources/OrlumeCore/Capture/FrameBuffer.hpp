// The in-memory hand-off of frames from capture to OCR, keyed by moment id, with the
// accessibility lines of the frame's window beside them. Thread-safe: every operation runs whole
// under one lock, so a take sees all of a put or none of it.
//
// Frames wait here only until their OCR job runs. So that refused or failing OCR work can never
// grow memory without limit, the buffer holds at most `Limits::maxFrames` frames and
// `Limits::maxBytes` bytes of pixels: beyond either, the oldest parked frames (and their lines)
// are dropped, with one log line per burst of drops. The frame just put is always kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrlumeCore/Capture/FramePixels.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"

namespace orlume {

class FrameBuffer {
 public:
  struct Limits {
    size_t maxFrames = 24;
    size_t maxBytes = size_t{256} * 1024 * 1024;
  };
  using Log = std::function<void(std::string_view)>;

  FrameBuffer() : FrameBuffer(Limits{}) {}
  explicit FrameBuffer(Limits limits, Log log = {});
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Stores the frame under the id, replacing any frame held for it; the frame becomes the newest.
  // Drops the oldest other frames while a limit is exceeded.
  void put(int64_t momentId, FramePixels frame);
  // Removes and returns the frame held for the id.
  std::optional<FramePixels> take(int64_t momentId);
  bool contains(int64_t momentId) const;
  // Frames held; accessibility entries are not counted.
  size_t count() const;
  // Bytes of pixels held.
  size_t byteSize() const;

  // Stores the lines under the id, replacing any held for it. They are dropped with the frame of
  // the same id when that frame is dropped for room or discarded.
  void putAXText(int64_t momentId, std::vector<OCRLine> lines);
  std::optional<std::vector<OCRLine>> takeAXText(int64_t momentId);

  // Removes the frame and the lines held for the id, if any: for a frame whose OCR job could not
  // be enqueued and will never come to take it.
  void discard(int64_t momentId);

  const Limits& limits() const noexcept { return limits_; }

 private:
  struct Entry {
    FramePixels frame;
    std::list<int64_t>::iterator age;  // position in age_
  };

  void dropOldestLocked(int64_t keep);  // requires mu_
  void eraseFrameLocked(std::unordered_map<int64_t, Entry>::iterator it);  // requires mu_

  const Limits limits_;
  const Log log_;
  mutable std::mutex mu_;
  std::unordered_map<int64_t, Entry> frames_;                 // guarded by mu_
  std::list<int64_t> age_;                                    // guarded by mu_; oldest first
  std::unordered_map<int64_t, std::vector<OCRLine>> axText_;  // guarded by mu_
  size_t bytes_ = 0;                                          // guarded by mu_
  bool inDropBurst_ = false;  // guarded by mu_; cleared when OCR takes a frame again
};

}  // namespace orlume
