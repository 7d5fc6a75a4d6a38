// A frame grabber that hands on its inner grabber's frames with the app's own windows painted
// over in one flat grey, so that neither text recognition nor the video ever sees them while the
// rest of the screen is kept. The windows' places are taken just before the grab; when the
// locator tells that windows changed while the frame was read, they are taken once more and both
// places are masked, so a window that moves or opens meanwhile is still covered.
// Thread-compatible like the grabbers it wraps: one call at a time.
#pragma once

#include <memory>
#include <vector>

#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/OwnWindowLocator.hpp"

namespace orlume {

class MaskingFrameGrabber final : public FrameGrabber {
 public:
  // The grey of a masked window: flat, so recognition reads nothing there.
  static constexpr uint8_t maskTone = 0x80;

  // Throws std::invalid_argument when either is null.
  MaskingFrameGrabber(std::shared_ptr<FrameGrabber> inner, std::shared_ptr<OwnWindowLocator> locator);

  // The inner grabber's frame, masked. Throws what the inner grabber or the locator throws: a
  // frame whose own windows cannot be listed is not handed on.
  FramePixels grab(uint32_t cgDisplayID) override;

  // `frame` with every rectangle (clipped to it) painted maskTone; the same frame when none
  // meets it. Pure.
  static FramePixels masked(const FramePixels& frame, const std::vector<ScreenRect>& rects);
  // The same for a frame the caller gives up: when it holds the image's only reference, the
  // grey is painted into the image's own memory instead of a copy of the whole frame.
  static FramePixels masked(FramePixels&& frame, const std::vector<ScreenRect>& rects);

 private:
  const std::shared_ptr<FrameGrabber> inner_;
  const std::shared_ptr<OwnWindowLocator> locator_;
};

}  // namespace orlume
