#include "OrlumeCore/Capture/UnreadInk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orlume {
namespace {

using Place = UnreadInk::Place;
using Frame = std::vector<Place>;

// How a place shows in a log line.
std::string shown(const Place& p) {
  return std::to_string(p.right - p.left) + "×" + std::to_string(p.bottom - p.top) + " px at " + std::to_string(p.left) +
         "," + std::to_string(p.top);
}

// A display's frames, each with the places it left unread: after each, the places the log tells
// of (none when empty). Ink is told when it stays unread through three frames in a row, once
// while it stays; a place goes on from the places of the frame before that it shares a pixel
// with, and a place only touching one is other ink.
TEST(UnreadInkTest, TellsOnceOfInkUnreadThroughThreeFramesOfADisplay) {
  const Place p{248, 264, 16, 144};
  const Place q{296, 312, 40, 144};
  const struct {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::vector<Place>> told;
  } cases[] = {
      {"unread for good", {{p}, {p}, {p}, {p}, {p}}, {{}, {}, {p}, {}, {}}},
      {"read at the next frame, again and again", {{p}, {p}, {}, {p}, {p}, {}, {p}}, {{}, {}, {}, {}, {}, {}, {}}},
      {"another place coming while the first stays", {{p}, {p}, {p, q}, {p, q}, {p, q}, {p, q}}, {{}, {}, {p}, {}, {q}, {}}},
      {"two places at once, told in one line", {{p, q}, {p, q}, {p, q}}, {{}, {}, {p, q}}},
      {"read, then unread again through three frames", {{p}, {p}, {p}, {}, {p}, {p}, {p}}, {{}, {}, {p}, {}, {}, {}, {p}}},
      {"a place that grew, sharing a pixel with the one before",
       {{p}, {{263, 280, 143, 180}}, {{279, 290, 100, 200}}}, {{}, {}, {{279, 290, 100, 200}}}},
      {"only touching the place before from below", {{p}, {p}, {{264, 280, 16, 144}}}, {{}, {}, {}}},
      {"only touching the place before from above", {{p}, {p}, {{232, 248, 16, 144}}}, {{}, {}, {}}},
      {"only touching the place before from the right", {{p}, {p}, {{248, 264, 144, 160}}}, {{}, {}, {}}},
      {"only touching the place before from the left", {{p}, {p}, {{248, 264, 0, 16}}}, {{}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.frames.size(), c.told.size());
    UnreadInk unread;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const std::string line = unread.follow(7, c.frames[f]);
      if (c.told[f].empty()) {
        EXPECT_EQ(line, "") << "frame " << f + 1;
        continue;
      }
      std::string places;
      for (const Place& place : c.told[f]) places += (places.empty() ? "" : "; ") + shown(place);
      const size_t n = c.told[f].size();
      EXPECT_EQ(line, "ocr: ⚠️ display 7 shows ink that may be text but gave none in " + std::to_string(n) +
                          (n == 1 ? " place (" : " places (") + places +
                          "), read two ways in 3 frames in a row — it is read again with each frame of the display "
                          "until it gives text or is gone")
          << "frame " << f + 1;
    }
    EXPECT_EQ(unread.places().size(), c.frames.back().size());
  }
}

// Places of one frame that share a pixel are one place, whichever side one reaches past the
// other, and so are places joined through a third; places that only touch are two.
TEST(UnreadInkTest, PlacesOfAFrameThatMeetAreOne) {
  const Place a{100, 116, 100, 200};
  const struct {
    const char* name;
    Frame frame;
    std::vector<Place> places;
  } cases[] = {
      {"reaching past its left", {a, {104, 112, 60, 120}}, {{100, 116, 60, 200}}},
      {"reaching past its right", {a, {104, 112, 180, 230}}, {{100, 116, 100, 230}}},
      {"reaching above it", {a, {90, 104, 120, 140}}, {{90, 116, 100, 200}}},
      {"reaching below it", {a, {110, 130, 120, 140}}, {{100, 130, 100, 200}}},
      {"joined through a third that meets one, the two grown meeting the other",
       {{0, 10, 10, 20}, {20, 30, 0, 25}, {8, 25, 22, 30}}, {{0, 30, 0, 30}}},
      {"touching at its right", {a, {100, 116, 200, 240}}, {a, {100, 116, 200, 240}}},
      {"touching at its left", {a, {100, 116, 60, 100}}, {a, {100, 116, 60, 100}}},
      {"touching at its top", {a, {84, 100, 100, 200}}, {a, {84, 100, 100, 200}}},
      {"touching at its bottom", {a, {116, 130, 100, 200}}, {a, {116, 130, 100, 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnreadInk unread;
    // A frame of no display has its one reading: its places are told at once.
    const std::string line = unread.follow(std::nullopt, c.frame);
    std::string places;
    for (const Place& place : c.places) places += (places.empty() ? "" : "; ") + shown(place);
    EXPECT_NE(line.find(std::to_string(c.places.size()) + (c.places.size() == 1 ? " place (" : " places (") + places + ")"),
              std::string::npos)
        << line;
    ASSERT_EQ(unread.places().size(), c.places.size());
    for (size_t i = 0; i < c.places.size(); ++i) EXPECT_EQ(shown(unread.places()[i]), shown(c.places[i]));
  }
}

// A frame of no display is not read again: its unread ink is told at once as given up; the same
// ink on the next such frame is not told again, other ink is.
TEST(UnreadInkTest, InkOfAFrameOfNoDisplayIsToldAtOnceAsGivenUp) {
  const Place p{248, 264, 16, 144};
  const Place q{296, 312, 40, 144};
  UnreadInk unread;
  EXPECT_EQ(unread.follow(std::nullopt, {p}),
            "ocr: ⚠️ a frame of no display shows ink that may be text but gave none in 1 place (128×16 px at 16,248), "
            "read two ways — given up: a frame of no display is not read again");
  EXPECT_EQ(unread.follow(std::nullopt, {p}), "");
  EXPECT_NE(unread.follow(std::nullopt, {p, q}).find("in 1 place (104×16 px at 40,296)"), std::string::npos);
  EXPECT_EQ(unread.follow(std::nullopt, {}), "");
  EXPECT_TRUE(unread.places().empty());
}

// Three places are named; past three, the rest are counted.
TEST(UnreadInkTest, ALineNamesThreePlacesAndCountsTheRest) {
  for (const size_t count : {3u, 4u, 6u}) {
    SCOPED_TRACE(count);
    Frame frame;
    for (size_t i = 0; i < count; ++i) frame.push_back({40 + 48 * static_cast<int64_t>(i), 56 + 48 * static_cast<int64_t>(i), 24, 152});
    UnreadInk unread;
    const std::string line = unread.follow(std::nullopt, frame);
    const std::string named = "128×16 px at 24,40; 128×16 px at 24,88; 128×16 px at 24,136";
    const std::string rest = count > 3 ? "; " + std::to_string(count - 3) + " more" : "";
    EXPECT_NE(line.find("in " + std::to_string(count) + " places (" + named + rest + "), read"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orlume
