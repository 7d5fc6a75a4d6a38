#include "OrlumeCore/Capture/UnreadInk.hpp"

#include <algorithm>

namespace orlume {
namespace {

// Readings in a row (the frame the ink came on, and the display's next frames) that must give no
// text before the log tells of it: what a frame caught half drawn reads with the next frame or
// the one after; ink unread in three stays so.
constexpr int readingsBeforeTelling = 3;
// Places named in a log line; the rest are counted.
constexpr size_t placesNamed = 3;

bool meet(const UnreadInk::Place& a, const UnreadInk::Place& b) {
  return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
}

}  // namespace

std::string UnreadInk::follow(std::optional<int64_t> displayId, const std::vector<Place>& places) {
  // Areas read twice (a band over a place left unread before) find the same ink twice.
  std::vector<Followed> now;
  for (Place place : places) {
    const auto joins = [&](const Followed& other) {
      if (!meet(other.place, place)) return false;
      place.top = std::min(place.top, other.place.top);
      place.bottom = std::max(place.bottom, other.place.bottom);
      place.left = std::min(place.left, other.place.left);
      place.right = std::max(place.right, other.place.right);
      return true;
    };
    // Grown by the places it met, it may meet one it passed before: again, until none is left.
    while (std::erase_if(now, joins)) {
    }
    now.push_back({place});
  }
  for (Followed& followed : now) {
    for (const Followed& earlier : unread_) {
      if (!meet(followed.place, earlier.place)) continue;
      followed.readings = std::max(followed.readings, earlier.readings + 1);
      followed.told = followed.told || earlier.told;
    }
  }
  unread_ = std::move(now);

  const int readings = displayId ? readingsBeforeTelling : 1;
  std::vector<const Place*> told;
  for (Followed& followed : unread_) {
    if (followed.told || followed.readings < readings) continue;
    followed.told = true;
    told.push_back(&followed.place);
  }
  if (told.empty()) return {};
  // Ink is sharp edges: a word's, but also an icon's or a photo's; it is not called text.
  std::string line = "ocr: ⚠️ " + (displayId ? "display " + std::to_string(*displayId) : std::string("a frame of no display")) +
                     " shows ink that may be text but gave none in " + std::to_string(told.size()) +
                     (told.size() == 1 ? " place" : " places") + " (";
  for (size_t i = 0; i < told.size() && i < placesNamed; ++i) {
    const Place& place = *told[i];
    line += (i > 0 ? "; " : "") + std::to_string(place.right - place.left) + "×" + std::to_string(place.bottom - place.top) +
            " px at " + std::to_string(place.left) + "," + std::to_string(place.top);
  }
  if (told.size() > placesNamed) line += "; " + std::to_string(told.size() - placesNamed) + " more";
  line += displayId ? "), read two ways in " + std::to_string(readings) +
                          " frames in a row — it is read again with each frame of the display until it gives text or is gone"
                    : "), read two ways — given up: a frame of no display is not read again";
  return line;
}

std::vector<UnreadInk::Place> UnreadInk::places() const {
  std::vector<Place> places;
  for (const Followed& followed : unread_) places.push_back(followed.place);
  return places;
}

}  // namespace orlume
