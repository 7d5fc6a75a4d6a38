// What a display's frames left unread, and what the log tells of it: ink that gave no text in a
// frame's readings goes on from the places of the previous frame it meets (the same ink, still
// unread), and is told once when it stays unread through as many readings as matter. A window
// still drawing, a line cut at a band's edge or text caught mid-scroll reads at the next frame or
// the one after, and is not told. Not thread-safe: one owner drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlume {

class UnreadInk {
 public:
  // Pixels of the frame: rows [top, bottom), columns [left, right).
  struct Place {
    int64_t top, bottom, left, right;
  };

  // Takes the places where the frame of `displayId` (none: a frame of no display) left ink
  // unread after all its readings; places that meet become one. Returns the log line telling of
  // the places now unread through as many readings as matter (three frames of a display in a
  // row; a frame of no display has its one reading, as it is not read again) and not told before,
  // which are told from now on while they stay unread; empty when there are none.
  std::string follow(std::optional<int64_t> displayId, const std::vector<Place>& places);

  // The places unread now, to be read again with the next frame.
  std::vector<Place> places() const;

 private:
  struct Followed {
    Place place;
    int readings = 1;  // in a row, that gave no text
    bool told = false;
  };
  std::vector<Followed> unread_;
};

}  // namespace orlume
