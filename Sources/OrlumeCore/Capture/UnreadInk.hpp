// What a display's frames left unread, and what the log tells of it: ink that gave no text in a
// frame's readings goes on from the places of the previous frame it meets (the same ink, still
// unread), and is told once when it stays unread through as many readings as matter. A window
// still drawing, a line cut at a band's edge or text caught mid-scroll reads at the next frame or
// the one after, and is not told. Only ink shaped like text is told: a window's frame, its grips
// and buttons are drawn all day and never read, yet they stay to be read again like any ink.
// Not thread-safe: one owner drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class UnreadInk {
 public:
  // Pixels of the frame: rows [top, bottom), columns [left, right).
  struct Place {
    int64_t top, bottom, left, right;
    bool shapedLikeText = true;  // told when it stays unread; any ink is read again all the same
  };

  // Whether the ink of `place` in `image` is shaped like text: marks at least a small font's
  // height tall standing in a row with gaps narrower than half their height (a word, or words of
  // a line), or one mark much wider than tall that a row crosses in strokes as close as a
  // script's letters run joined. A frame's grips and buttons, a check box or a scroll bar's arrows
  // stand apart, too few or too plain for a word. Ink too busy to measure at once is measured in
  // parts, and is shaped like text when a part is.
  // Ink within `read` (places of lines read, as given) is theirs and not measured.
  static bool shapedLikeText(const PixelImage& image, const Place& place, const std::vector<Place>& read = {});

  // Takes the places where the frame of `displayId` (none: a frame of no display) left ink
  // unread after all its readings; places that meet become one, shaped like text when one of
  // them is. Only places shaped like text are told. Returns the log line telling of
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
