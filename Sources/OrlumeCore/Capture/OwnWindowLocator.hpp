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

  // The parts of the app's windows that show on display `cgDisplayID` (the display number a
  // frame grabber takes), popups included, in the pixels of that display's frame: a part that
  // another program's window covers is left out, so that window is still read. Rectangles may
  // reach past the frame's edges. Throws when the windows cannot be listed, so that a frame
  // whose own windows are unknown is never kept.
  virtual std::vector<ScreenRect> ownWindowsOn(uint32_t cgDisplayID) = 0;

  // Whether the last answer of ownWindowsOn still holds: no window has been shown, hidden,
  // moved, resized or restacked since. False when that cannot be told.
  virtual bool unchangedSinceLastAnswer() = 0;

  // The parts of `window` that none of `above` covers, as rectangles that do not overlap.
  // Empty rectangles cover nothing and an empty window has no parts. Pure.
  static std::vector<ScreenRect> uncoveredParts(const ScreenRect& window, const std::vector<ScreenRect>& above);
};

}  // namespace orlume
