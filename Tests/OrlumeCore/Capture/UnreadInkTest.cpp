#include "OrlumeCore/Capture/UnreadInk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Support/DecorationScreens.hpp"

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

// Ink not shaped like text is followed and read again like any other, never told while it stays
// so; it is told once it is shaped like text (a word drawn into it), counting the frames it stayed
// unread before; a place joining one shaped like text is told as one.
TEST(UnreadInkTest, InkNotShapedLikeTextIsFollowedButNotTold) {
  Place grip{344, 352, 24, 56};
  grip.shapedLikeText = false;
  const Place word{344, 360, 40, 120};
  Place buttons{152, 168, 1672, 1728};
  buttons.shapedLikeText = false;
  {
    SCOPED_TRACE("a grip for good, then a word drawn over it");
    UnreadInk unread;
    for (int f = 1; f <= 5; ++f) {
      EXPECT_EQ(unread.follow(7, {grip, buttons}), "") << "frame " << f;
      ASSERT_EQ(unread.places().size(), 2u) << "frame " << f;
    }
    const std::string line = unread.follow(7, {grip, word, buttons});
    EXPECT_NE(line.find("in 1 place (96×16 px at 24,344)"), std::string::npos) << line;
    EXPECT_EQ(unread.follow(7, {grip, word, buttons}), "");
    EXPECT_EQ(unread.places().size(), 2u);
  }
  for (const bool wordFirst : {true, false}) {
    SCOPED_TRACE(wordFirst ? "a word meeting a grip, given first" : "a grip meeting a word, given first");
    UnreadInk unread;
    const Frame frame = wordFirst ? Frame{word, grip} : Frame{grip, word};
    EXPECT_EQ(unread.follow(7, frame), "");
    EXPECT_EQ(unread.follow(7, frame), "");
    EXPECT_NE(unread.follow(7, frame).find("in 1 place (96×16 px at 24,344)"), std::string::npos);
  }
  {
    SCOPED_TRACE("a frame of no display");
    UnreadInk unread;
    EXPECT_EQ(unread.follow(std::nullopt, {grip}), "");
    EXPECT_EQ(unread.places().size(), 1u);
    EXPECT_NE(unread.follow(std::nullopt, {grip, word}).find("in 1 place (96×16 px at 24,344)"), std::string::npos);
  }
}

// Ink of the lines read (within 4 px of their boxes) is theirs: only what stands outside them is
// measured, so a read line does not make a button beside it look like a word, nor a word beside a
// read line look read.
TEST(UnreadInkTest, TheInkOfReadLinesIsNotMeasured) {
  using namespace orlume::testing;
  const auto screen = drawnScreen(400, 80, [](cairo_t* cr) {
    words("cat", 20, 40, 14)(cr);
    titleButtons(200, 26, 8, 16)(cr);
  });
  const Place all{0, 80, 0, 400};
  EXPECT_TRUE(UnreadInk::shapedLikeText(*screen, all));
  // The word's ink spans rows [30, 40) and columns [21, 42): a box 4 px inside it on each side
  // holds it all.
  EXPECT_FALSE(UnreadInk::shapedLikeText(*screen, all, {{34, 36, 25, 38}}));
  EXPECT_TRUE(UnreadInk::shapedLikeText(*screen, all, {{34, 36, 25, 26}})) << "a box read over its first letter";
  EXPECT_FALSE(UnreadInk::shapedLikeText(*screen, {0, 80, 150, 400}));
}

// Measured within the image: a place reaching past its edges is measured where it lies on it, one
// wholly outside it holds no ink; ink in more marks than can be measured counts as text.
TEST(UnreadInkTest, PlacesAtTheImagesEdgesAndInkTooBusyToMeasure) {
  using namespace orlume::testing;
  const auto word = drawnScreen(60, 30, words("cat", 2, 20, 14));
  EXPECT_TRUE(UnreadInk::shapedLikeText(*word, {-10, 40, -10, 80}));
  EXPECT_FALSE(UnreadInk::shapedLikeText(*word, {30, 40, 0, 60}));
  EXPECT_FALSE(UnreadInk::shapedLikeText(*word, {0, 30, 60, 90}));
  // Specks two pixels apart, as many as are measured at once and more: no text. Among more
  // specks than are measured at once, a word is found in whichever part it stands.
  for (const int count : {2000, 2001, 9000}) {
    SCOPED_TRACE(count);
    const auto specks = drawnScreen(400, 400, [&](cairo_t* cr) {
      for (int i = 0; i < count; ++i) fill(cr, 2 * (i % 200), 4 * (i / 200), 1, 1);
    });
    EXPECT_FALSE(UnreadInk::shapedLikeText(*specks, {0, 400, 0, 400}));
    for (const double x : {10.0, 300.0}) {
      const auto wordAmongSpecks = drawnScreen(400, 400, [&](cairo_t* cr) {
        for (int i = 0; i < count; ++i) fill(cr, 2 * (i % 200), 4 * (i / 200), 1, 1);
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_rectangle(cr, x - 4, 330, 90, 30);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        words("cat", x, 350, 14)(cr);
      });
      EXPECT_TRUE(UnreadInk::shapedLikeText(*wordAmongSpecks, {0, 400, 0, 400})) << x;
    }
  }
}

// A picture of noise, grey or in colours, has no paper its ink stands on: it is no text, however
// its marks happen to line up. Text on a shaded strip of paper still is.
TEST(UnreadInkTest, InkWithNoPaperUnderItIsNoText) {
  using namespace orlume::testing;
  const auto noise = [](bool colour, unsigned seed) {
    return drawnScreen(400, 300, [=](cairo_t* cr) {
      unsigned state = seed;
      const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 16) & 0xff) / 255.0;
      };
      for (int y = 50; y < 250; ++y) {
        for (int x = 50; x < 350; ++x) {
          const double g = next();
          if (colour) {
            cairo_set_source_rgb(cr, g, next(), next());
          } else {
            cairo_set_source_rgb(cr, g, g, g);
          }
          cairo_rectangle(cr, x, y, 1, 1);
          cairo_fill(cr);
        }
      }
    });
  };
  for (const unsigned seed : {7u, 8u, 9u}) {
    EXPECT_FALSE(UnreadInk::shapedLikeText(*noise(false, seed), {50, 250, 50, 350})) << seed;
    EXPECT_FALSE(UnreadInk::shapedLikeText(*noise(true, seed), {50, 250, 50, 350})) << seed;
  }
  // A strip of paper shaded from one end to the other, a tone every forty pixels.
  const auto shaded = drawnScreen(400, 60, [](cairo_t* cr) {
    for (int x = 0; x < 400; ++x) {
      cairo_set_source_rgb(cr, 0.94 - x / 40 / 255.0, 0.94 - x / 40 / 255.0, 0.94 - x / 40 / 255.0);
      cairo_rectangle(cr, x, 0, 1, 60);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    words("the harbour office", 20, 36, 16)(cr);
  });
  EXPECT_TRUE(UnreadInk::shapedLikeText(*shaded, {10, 50, 0, 400}));
  // Light words on paper of the darkest and the lightest tones there are (a black terminal, a
  // white page): the paper's own tone counts, at either end of the scale.
  for (const double paperTone : {0.0, 1.0}) {
    const auto page = drawnScreen(400, 60, [&](cairo_t* cr) {
      cairo_set_source_rgb(cr, paperTone, paperTone, paperTone);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 1.0 - paperTone, 1.0 - paperTone, 1.0 - paperTone);
      words("the harbour office", 20, 36, 16)(cr);
    });
    EXPECT_TRUE(UnreadInk::shapedLikeText(*page, {10, 50, 0, 400})) << paperTone;
  }

  // Paper in two shades eight tones apart (a selected row beside plain ones), neither a third of
  // the place alone, with bars of darker tones below: the two shades are its paper together.
  const auto tone = [](cairo_t* cr, int value, int top, int rows) {
    cairo_set_source_rgb(cr, value / 255.0, value / 255.0, value / 255.0);
    cairo_rectangle(cr, 0, top, 400, rows);
    cairo_fill(cr);
  };
  const auto twoShades = drawnScreen(400, 90, [&](cairo_t* cr) {
    tone(cr, 240, 0, 30);
    tone(cr, 248, 30, 25);
    for (int band = 0; band < 5; ++band) tone(cr, 100 + 20 * band, 55 + 7 * band, 7);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    words("the harbour office", 20, 22, 14)(cr);
  });
  int64_t paper = 0, shade = 0;
  for (int64_t y = 0; y < 90; ++y) {
    for (int64_t x = 0; x < 400; ++x) {
      paper += twoShades->pixel(x, y)[1] == 240;
      shade += twoShades->pixel(x, y)[1] == 248;
    }
  }
  ASSERT_GT(paper, shade) << "the lighter shade is the paper";
  ASSERT_LT(3 * paper, 400 * 90) << "neither shade alone is a third of the place";
  EXPECT_TRUE(UnreadInk::shapedLikeText(*twoShades, {0, 90, 0, 400}));
}

// What every desktop draws all day (a frame's grips and buttons of several themes, a header bar's
// icons, check boxes, scroll bars) is not shaped like text; short words, a small font, light text
// on dark paper, a script the recogniser does not read and letters run together are. Each row is
// drawn alone on a strip of a screen, which is the place measured.
TEST(UnreadInkTest, InkIsShapedLikeTextWhenItsMarksStandInARowLikeLetters) {
  using namespace orlume::testing;
  const auto headerBar = [](cairo_t* cr) {
    for (int b = 0; b < 3; ++b) fill(cr, 20, 24 + 5 * b, 16, 2);  // a menu's three bars
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, 60, 29, 5, 0, 2 * M_PI);  // search
    cairo_stroke(cr);
    stroke(cr, 64, 33, 69, 38, 2);
    stroke(cr, 88, 24, 100, 36, 2);  // close
    stroke(cr, 100, 24, 88, 36, 2);
  };
  const auto checkBoxes = [](cairo_t* cr) {
    box(cr, 20, 20, 14, 14);
    stroke(cr, 23, 27, 26, 31, 2);
    stroke(cr, 26, 31, 32, 22, 2);
    box(cr, 60, 20, 14, 14);
  };
  const auto scrollBar = [](cairo_t* cr) {
    box(cr, 10, 30, 380, 14);
    cairo_move_to(cr, 14, 37);  // ◀
    cairo_line_to(cr, 20, 33);
    cairo_line_to(cr, 20, 41);
    cairo_fill(cr);
    stroke(cr, 24.5, 30, 24.5, 44);
    fill(cr, 60, 32, 80, 10);  // the thumb
    stroke(cr, 375.5, 30, 375.5, 44);
    cairo_move_to(cr, 386, 37);  // ▶
    cairo_line_to(cr, 380, 33);
    cairo_line_to(cr, 380, 41);
    cairo_fill(cr);
  };
  const auto thumbWithGrip = [](cairo_t* cr) {
    box(cr, 20, 20, 60, 16);
    for (int l = 0; l < 3; ++l) stroke(cr, 46.5 + 3 * l, 24, 46.5 + 3 * l, 32);
  };
  const auto sizeGrip = [](cairo_t* cr) {
    for (int l = 0; l < 3; ++l) stroke(cr, 40, 20 + 4 * l, 28 + 4 * l, 32, 1.5);
  };
  const auto dotGrip = [](cairo_t* cr) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 8; ++c) fill(cr, 20 + 4 * c, 20 + 4 * r, 2, 2);
    }
  };
  const auto joined = [](cairo_t* cr) {
    words("mnmnm", 20, 40, 16)(cr);
    fill(cr, 20, 28, 46, 2);  // a headline joining the letters, as some scripts write
  };
  // Ink apart from its paper in its red alone: a cyan word on white.
  const auto cyanWord = [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 1, 1);
    words("cat", 20, 40, 14)(cr);
  };
  const auto barsAndRule = [](cairo_t* cr) {
    fill(cr, 20, 20, 200, 10);
    fill(cr, 20, 50, 300, 1);
  };
  const struct {
    const char* name;
    Drawing draw;
    bool text;
    bool dark = false;
  } cases[] = {
      {"a frame's handle with grips at both ends", frameHandle(10, 40, 380, 6, 30), false},
      {"title-bar buttons, 8 px icons in 16 px buttons", titleButtons(20, 20, 8, 16), false},
      {"title-bar buttons, 10 px icons 8 px apart", titleButtons(20, 20, 10, 18), false},
      {"title-bar buttons, 12 px icons in 20 px buttons", titleButtons(20, 20, 12, 20), false},
      {"12 px squares half their height apart", squares(20, 20, 12, 18), false},
      {"12 px squares a pixel closer stand like letters", squares(20, 20, 12, 17), true},
      {"two 12 px squares a pixel closer, a row as wide as tall", squares(20, 20, 12, 17, 2), true},
      {"two 12 px bars, a row as wide as tall", bars(20, 20, 4, 12, 4), true},
      {"two 12 px bars, a row a pixel narrower than tall: a pause sign", bars(20, 20, 4, 12, 3), false},
      {"marks 3 px tall, as wide apart as letters", bars(20, 20, 1, 3, 1, 8), false},
      {"marks 4 px tall, as wide apart as letters", bars(20, 20, 1, 4, 1, 8), true},
      {"one mark 3 times as wide as tall, crossed in 4 strokes", comb(20, 20, 36, 12, 4), true},
      {"one mark 3 times as wide as tall, crossed in 3 strokes", comb(20, 20, 36, 12, 3), false},
      {"one mark 8 times as wide as tall, crossed in 8 strokes", comb(20, 20, 96, 12, 8), true},
      {"one mark 8 times as wide as tall, crossed in 7 strokes: a rake", comb(20, 20, 96, 12, 7), false},
      {"one mark twice as wide as tall is one glyph, however many strokes", comb(20, 20, 24, 12, 6), false},
      {"framed title-bar buttons close together", titleButtons(24, 24, 8, 20, true), false},
      {"buttons drawn filled around their icons, 4 px apart", filledButtons(20, 20, 12, 4, 6, 2), false},
      {"filled 12 px marks filling three quarters of their box", filledButtons(20, 20, 12, 4, 6, 6), false},
      {"12 px marks filling less than three quarters of their box", filledButtons(20, 20, 12, 4, 6, 7), true},
      {"filled marks half as wide as tall", bars(20, 20, 6, 12, 3, 3), false},
      {"filled marks a pixel narrower: strokes, as l and I", bars(20, 20, 5, 12, 3, 3), true},
      {"a header bar's icons", headerBar, false},
      {"a ticked and an empty check box", checkBoxes, false},
      {"a scroll bar's arrows and thumb", scrollBar, false},
      {"a scroll bar's thumb with grip lines", thumbWithGrip, false},
      {"a size grip's diagonal lines", sizeGrip, false},
      {"a grip of dots", dotGrip, false},
      {"a bar and a rule", barsAndRule, false},
      {"a short word", words("cat", 20, 40, 14), true},
      {"two letters of a large font", words("OK", 20, 50, 24), true},
      {"a command in a small monospaced font", words("ls -la", 20, 40, 8, "DejaVu Sans Mono"), true},
      {"a word of short letters in a small font", words("some", 20, 40, 8), true},
      {"narrow monospaced letters", words("ill 1", 20, 40, 12, "DejaVu Sans Mono"), true},
      {"a script the recogniser does not read", words("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0", 20, 40, 13), true},
      {"letters run together under a headline", joined, true},
      {"light words on dark paper", words("make build", 20, 40, 12), true, true},
      {"a word apart from its paper in its red alone", cyanWord, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = c.dark ? drawnScreen(400, 80, c.draw, 0.13, 0.9) : drawnScreen(400, 80, c.draw);
    EXPECT_EQ(UnreadInk::shapedLikeText(*image, {0, 80, 0, 400}), c.text);
  }
}

// Marks of one line stand apart by less than half the taller one's height: a capital and a small
// letter beside it (a "T" 12 px tall, an "o" 6 px tall) 5 px apart are a word, 6 px apart are two
// shapes. Measured against the small letter, neither would be.
TEST(UnreadInkTest, MarksOfALineStandCloserThanHalfTheTallerOnesHeight) {
  using namespace orlume::testing;
  for (const int gap : {5, 6}) {
    SCOPED_TRACE("a gap of " + std::to_string(gap) + " px");
    const auto screen = drawnScreen(80, 40, [&](cairo_t* cr) {
      fill(cr, 10, 10, 6, 2);  // the T's bar
      fill(cr, 12, 10, 2, 12);  // its stem
      const double o = 16 + gap;
      fill(cr, o, 16, 6, 1);  // the o, a ring 6 px square
      fill(cr, o, 21, 6, 1);
      fill(cr, o, 16, 1, 6);
      fill(cr, o + 5, 16, 1, 6);
    });
    EXPECT_EQ(UnreadInk::shapedLikeText(*screen, {0, 40, 0, 80}), gap == 5);
  }
}

}  // namespace
}  // namespace orlume
