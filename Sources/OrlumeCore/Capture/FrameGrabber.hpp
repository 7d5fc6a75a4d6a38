// The screenshot service: one frame of one display. Implementations are called from the capture
// engine's thread, one call at a time, and must be thread-compatible.
#pragma once

#include <cstdint>

#include "OrlumeCore/Capture/FramePixels.hpp"

namespace orlume {

class FrameGrabber {
 public:
  FrameGrabber() = default;
  virtual ~FrameGrabber() = default;
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  // A new frame of display `cgDisplayID` (the platform's display number, as the context provider
  // reports it). Blocks until the frame is read. Throws on any failure (display gone, the screen
  // cannot be read); the caller decides what a failure means. The caller owns the result.
  virtual FramePixels grab(uint32_t cgDisplayID) = 0;
};

}  // namespace orlume
