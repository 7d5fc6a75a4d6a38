// Reads rectangles of the root window as 32-bit BGRA pixels (alpha 255), through one MIT-SHM
// segment reused between reads when the server offers shared memory and accepts ours (a local
// server), else through plain GetImage. The pointer never appears: X images do not hold it.
// The segment is private to this user (0600) and marked for removal as soon as the server has
// attached it, so it cannot outlive the process. Not thread-safe: one owner reads at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

namespace orlume {

struct BgraImage {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t bytesPerRow = 0;  // 4 × width: rows are tightly packed, top row first
  std::vector<uint8_t> bytes;
};

class X11ImageReader {
 public:
  // `connection` must outlive the reader. Checks the root's pixel layout once; throws
  // X11Error(unsupportedFormat) for layouts other than 32 bits per pixel with 8-bit channels.
  // `trySharedMemory` false always uses plain GetImage.
  explicit X11ImageReader(XcbConnection& connection, bool trySharedMemory = true);
  ~X11ImageReader();
  X11ImageReader(const X11ImageReader&) = delete;
  X11ImageReader& operator=(const X11ImageReader&) = delete;

  // The pixels of the root-window rectangle, clipped to the root. Throws X11Error: the
  // connection broke (displayUnavailable), the read was refused (requestFailed), or nothing of
  // the rectangle lies on the root (requestFailed).
  BgraImage read(int32_t x, int32_t y, uint32_t width, uint32_t height);

  // Whether reads go through shared memory; false once the server refused our segment.
  bool usesSharedMemory() const noexcept { return sharedMemoryUsable_; }

 private:
  struct Layout {
    bool swapBytes = false;  // the server sends pixels most-significant byte first
    uint32_t redShift = 16;
    uint32_t greenShift = 8;
    uint32_t blueShift = 0;
  };

  bool ensureSegment(size_t sizeBytes);
  void releaseSegment() noexcept;
  BgraImage convert(const uint8_t* data, size_t dataBytes, uint32_t width, uint32_t height) const;

  XcbConnection& connection_;
  Layout layout_;
  bool sharedMemoryUsable_ = false;
  uint32_t segment_ = 0;  // xcb_shm_seg_t, 0 when none is attached
  void* segmentAddress_ = nullptr;
  size_t segmentSizeBytes_ = 0;
};

}  // namespace orlume
