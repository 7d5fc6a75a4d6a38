#include "OrlumeCore/Capture/OwnWindowsGate.hpp"

#include <stdexcept>

namespace orlume {

OwnWindowsGate::OwnWindowsGate(TimedGrab grab, std::shared_ptr<OwnWindowsWatch> watch)
    : grab_(std::move(grab)), watch_(std::move(watch)) {
  if (!grab_ || !watch_) throw std::invalid_argument("the own-windows gate needs a grab and a watch");
}

FramePixels OwnWindowsGate::grab(uint32_t cgDisplayID) {
  const OwnWindowsVerdict before = watch_->check();
  if (before.mayShow) throw OwnWindowsMayShow("a window of Orlume may show");
  std::chrono::steady_clock::time_point arrivedAt{};
  FramePixels frame = grab_(cgDisplayID, arrivedAt);
  // A window that showed during the grab (or showed and went again) is in the frame as likely
  // as not.
  const OwnWindowsVerdict after = watch_->check();
  if (after.mayShow || after.goneAt != before.goneAt) {
    throw OwnWindowsMayShow("a window of Orlume showed while the screen was read");
  }
  if (after.goneAt && arrivedAt <= *after.goneAt) {
    throw OwnWindowsMayShow("the screen has not been painted since Orlume's windows went away");
  }
  return frame;
}

}  // namespace orlume
