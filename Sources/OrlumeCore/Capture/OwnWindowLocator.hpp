// Where the app's own windows lie on a display. Its windows show the user's queries and what
// was already recorded; capture masks them out of every frame before text recognition and video
// read it, so nothing the app shows is recorded as something the user saw. Implementations are
// called from the capture engine's threads, one call at a time per instance.
#pragma once

#include <cstdint>
#include <vector>

namespace orlume {

// A rectangle of whole pixels on a frame, from its top-left corner.
struct ScreenRect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

class OwnWindowLocator {
 public:
  OwnWindowLocator() = default;
  virtual ~OwnWindowLocator() = default;
  OwnWindowLocator(const OwnWindowLocator&) = delete;
  OwnWindowLocator& operator=(const OwnWindowLocator&) = delete;

  // Every window of the app mapped on display `cgDisplayID` (the display number a frame grabber
  // takes), popups included, in the pixels of that display's frame; rectangles may reach past
  // the frame's edges. Throws when the windows cannot be listed, so that a frame whose own
  // windows are unknown is never kept.
  virtual std::vector<ScreenRect> ownWindowsOn(uint32_t cgDisplayID) = 0;
};

}  // namespace orlume
