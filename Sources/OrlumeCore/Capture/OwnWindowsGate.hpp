// A frame grabber for a session where the app's windows cannot be located (Wayland): it hands
// on a frame only when the app's flag says that none of its windows showed from before the grab
// to after it, and only a frame that arrived after the last of them went away (the newest frame
// is kept, so it may be older than the grab). Otherwise it throws OwnWindowsMayShow and the frame
// is dropped. Thread-compatible like the grabber it wraps: one call at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

namespace orlume {

class OwnWindowsGate final : public FrameGrabber {
 public:
  // A grab that also tells when its frame arrived.
  using TimedGrab = std::function<FramePixels(uint32_t cgDisplayID, std::chrono::steady_clock::time_point& arrivedAt)>;

  // Throws std::invalid_argument when either is empty.
  OwnWindowsGate(TimedGrab grab, std::shared_ptr<OwnWindowsWatch> watch);

  // Throws OwnWindowsMayShow, or what the inner grab throws.
  FramePixels grab(uint32_t cgDisplayID) override;

 private:
  const TimedGrab grab_;
  const std::shared_ptr<OwnWindowsWatch> watch_;
};

}  // namespace orlume
