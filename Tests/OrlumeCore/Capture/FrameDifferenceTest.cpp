#include "OrlumeCore/Capture/FrameDifference.hpp"

#include <gtest/gtest.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orlume {
namespace {

// A 480 × 120 window of text drawn with cairo as toolkits draw it (antialiased glyphs on paper,
// or light on dark), with whatever `extra` adds on top: a cursor, a letter drawn late.
struct Scene {
  std::string font = "DejaVu Sans Mono";
  double size = 15;
  bool dark = false;
  std::string line = "$ echo  ESTREL marsh";
};

using Extra = std::function<void(cairo_t*, const Scene&)>;

std::shared_ptr<const PixelImage> draw(const Scene& scene, const std::vector<Extra>& extras = {}) {
  constexpr int width = 480, height = 120;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const double paper = scene.dark ? 0.12 : 0.98, ink = scene.dark ? 0.9 : 0.1;
  cairo_set_source_rgb(cr, paper, paper, paper);
  cairo_paint(cr);
  cairo_select_font_face(cr, scene.font.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, scene.size);
  cairo_set_source_rgb(cr, ink, ink, ink);
  cairo_move_to(cr, 20, 40);
  cairo_show_text(cr, scene.line.c_str());
  for (const Extra& extra : extras) extra(cr, scene);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * height);
  cairo_surface_destroy(surface);
  return PixelImage::make(width, height, static_cast<size_t>(stride), std::move(bytes));
}

void inkColour(cairo_t* cr, const Scene& scene) {
  const double ink = scene.dark ? 0.9 : 0.1;
  cairo_set_source_rgb(cr, ink, ink, ink);
}

void paperColour(cairo_t* cr, const Scene& scene) {
  const double paper = scene.dark ? 0.12 : 0.98;
  cairo_set_source_rgb(cr, paper, paper, paper);
}

// The box of character column `column` of the scene's line (monospace) on its text row.
struct Cell {
  double x, y, width, height;
};
Cell cellOf(cairo_t* cr, const Scene&, int column) {
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_text_extents_t one;
  cairo_text_extents(cr, "M", &one);
  return {20 + column * one.x_advance, 40 - font.ascent, one.x_advance, font.ascent + font.descent};
}

// `letter` in the current colour in character column `column`.
void showLetter(cairo_t* cr, const Scene& scene, int column, const std::string& letter) {
  cairo_move_to(cr, cellOf(cr, scene, column).x, 40);
  cairo_show_text(cr, letter.c_str());
}

Extra letterAt(int column, std::string letter) {
  return [column, letter](cairo_t* cr, const Scene& scene) {
    inkColour(cr, scene);
    showLetter(cr, scene, column, letter);
  };
}

// A terminal's cursor over character column `column`: a block, or an unfocused terminal's
// one-pixel outline of it.
Extra cursorAt(int column, bool hollow) {
  return [column, hollow](cairo_t* cr, const Scene& scene) {
    const Cell cell = cellOf(cr, scene, column);
    inkColour(cr, scene);
    const double inset = hollow ? 0.5 : 0;
    cairo_rectangle(cr, std::round(cell.x) + inset, std::round(cell.y) + inset, std::round(cell.width) - 2 * inset,
                    std::round(cell.height) - 2 * inset);
    cairo_set_line_width(cr, 1);
    hollow ? cairo_stroke(cr) : cairo_fill(cr);
  };
}

Extra blockAt(int column) { return cursorAt(column, false); }
Extra hollowBoxAt(int column) { return cursorAt(column, true); }

// A block over a letter shows the letter in the paper's colour.
Extra blockOverLetter(int column, std::string letter) {
  return [column, letter](cairo_t* cr, const Scene& scene) {
    blockAt(column)(cr, scene);
    paperColour(cr, scene);
    showLetter(cr, scene, column, letter);
  };
}

// A toolkit's caret: a line at a fractional position, so antialiasing spreads it over two columns.
Extra barAt(double x, double width = 1.2) {
  return [x, width](cairo_t* cr, const Scene& scene) {
    const Cell cell = cellOf(cr, scene, 0);
    inkColour(cr, scene);
    cairo_rectangle(cr, x, cell.y, width, cell.height);
    cairo_fill(cr);
  };
}

Extra underlineAt(int column) {
  return [column](cairo_t* cr, const Scene& scene) {
    const Cell cell = cellOf(cr, scene, column);
    inkColour(cr, scene);
    cairo_rectangle(cr, std::round(cell.x), std::round(cell.y + cell.height) - 2, std::round(cell.width), 2);
    cairo_fill(cr);
  };
}

TEST(FrameDifference, ACursorIsNothingDrawnAndALetterDrawnLateIsSomething) {
  const Scene mono;
  const Scene sans{.font = "DejaVu Sans", .size = 14, .line = "Meeting  otes for Tuesday"};
  const Scene serif{.font = "DejaVu Serif", .size = 18, .line = "Rechnung  r Herrn"};
  const Scene dark{.dark = true};
  const Scene cyrillic{.font = "DejaVu Sans", .size = 16, .line = "Отчёт  а неделю"};
  const struct {
    const char* name;
    Scene scene;
    std::vector<Extra> before, after;
    bool drawn;
  } cases[] = {
      {"the same frame", mono, {}, {}, false},
      {"a block caret on an empty cell", mono, {}, {blockAt(21)}, false},
      {"a block caret going off", mono, {blockAt(21)}, {}, false},
      {"a block caret over a letter", mono, {}, {blockOverLetter(8, "E")}, false},
      {"a block caret on dark", dark, {}, {blockAt(21)}, false},
      {"an unfocused terminal's hollow box over a letter", mono, {}, {hollowBoxAt(8)}, false},
      {"a hollow box turned into a block", mono, {hollowBoxAt(21)}, {blockAt(21)}, false},
      {"an underline caret", mono, {}, {underlineAt(21)}, false},
      {"a toolkit's caret between letters", sans, {}, {barAt(131.4)}, false},
      {"a toolkit's caret on dark", dark, {}, {barAt(77.7, 1)}, false},
      {"two carets far apart", mono, {}, {blockAt(21), barAt(300.5)}, false},
      {"a terminal's first letter drawn late", mono, {}, {letterAt(8, "K")}, true},
      {"a W drawn late", mono, {}, {letterAt(0, "W")}, true},
      {"a late letter on dark", dark, {}, {letterAt(8, "K")}, true},
      {"a late letter in a proportional font", sans, {}, {letterAt(8, "n")}, true},
      {"a late letter in a serif font", serif, {}, {letterAt(9, "f")}, true},
      {"a late Cyrillic letter", cyrillic, {}, {letterAt(6, "з")}, true},
      {"a late digit", mono, {}, {letterAt(21, "7")}, true},
      // Letters nearest a cursor's shapes: round or square outlines, two stems, a bar with a foot.
      {"a late O", mono, {}, {letterAt(8, "O")}, true},
      {"a late zero", mono, {}, {letterAt(8, "0")}, true},
      {"a late D", mono, {}, {letterAt(8, "D")}, true},
      {"a late H", mono, {}, {letterAt(8, "H")}, true},
      {"a late Cyrillic Pe", cyrillic, {}, {letterAt(6, "П")}, true},
      {"a late l", mono, {}, {letterAt(8, "l")}, true},
      {"a late I", mono, {}, {letterAt(8, "I")}, true},
      {"a letter typed and the caret moved on", mono, {blockAt(21)}, {letterAt(21, "m"), blockAt(22)}, true},
      {"a caret and, elsewhere, a late letter", mono, {}, {blockAt(21), letterAt(8, "K")}, true},
      {"a clock's second ticking", mono, {letterAt(24, "4")}, {letterAt(24, "5")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameDifference::beyondTextCursors(*draw(c.scene, c.before), *draw(c.scene, c.after)), c.drawn);
    EXPECT_EQ(FrameDifference::beyondTextCursors(*draw(c.scene, c.after), *draw(c.scene, c.before)), c.drawn)
        << "either way round";
  }
}

TEST(FrameDifference, FramesOfAnotherSizeDiffer) {
  EXPECT_TRUE(FrameDifference::beyondTextCursors(*PixelImage::filled(64, 32, 250, 250, 250),
                                                 *PixelImage::filled(64, 33, 250, 250, 250)));
  EXPECT_FALSE(FrameDifference::beyondTextCursors(*PixelImage::filled(61, 33, 250, 250, 250),
                                                  *PixelImage::filled(61, 33, 250, 250, 250)));
}

// Changes too faint for a glyph (a re-encoded or dimmed screen) are no drawing; a rectangle that
// is neither filled nor an outline is.
TEST(FrameDifference, OnlyChangesBeyondTheToleranceCount) {
  const auto page = PixelImage::filled(40, 20, 200, 200, 200);
  EXPECT_FALSE(FrameDifference::beyondTextCursors(*page, *PixelImage::filled(40, 20, 232, 232, 232)));
  std::vector<uint8_t> bytes(page->bytes().begin(), page->bytes().end());
  // An L: a column and a row of a 6 × 8 box, a third of it.
  for (int y = 4; y < 12; ++y) bytes[(y * 40 + 10) * 4] = bytes[(y * 40 + 10) * 4 + 1] = 0;
  for (int x = 10; x < 16; ++x) bytes[(11 * 40 + x) * 4] = bytes[(11 * 40 + x) * 4 + 1] = 0;
  EXPECT_TRUE(FrameDifference::beyondTextCursors(*page, *PixelImage::make(40, 20, 160, std::move(bytes))));
}

// A box's outline is a cursor only with its inside kept: an outline around a mark that fills
// much of it (a checked box, a framed glyph) is drawing.
TEST(FrameDifference, AnOutlineIsACursorOnlyWithItsInsideKept) {
  const auto page = PixelImage::filled(40, 24, 200, 200, 200);
  const auto drawn = [&](bool markInside) {
    std::vector<uint8_t> bytes(page->bytes().begin(), page->bytes().end());
    const auto ink = [&](int x, int y) { bytes[(y * 40 + x) * 4] = bytes[(y * 40 + x) * 4 + 1] = 0; };
    for (int x = 10; x < 20; ++x) ink(x, 4), ink(x, 17);  // a 10 × 14 outline
    for (int y = 4; y < 18; ++y) ink(10, y), ink(19, y);
    if (markInside) {
      for (int y = 7; y < 15; ++y) {
        for (int x = 13; x < 17; ++x) ink(x, y);
      }
    }
    return PixelImage::make(40, 24, 160, std::move(bytes));
  };
  EXPECT_FALSE(FrameDifference::beyondTextCursors(*page, *drawn(false)));
  EXPECT_TRUE(FrameDifference::beyondTextCursors(*page, *drawn(true)));
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// A grey 48 × 40 page with `pixels` turned darker by `by` on each of blue, green and red.
struct Mark {
  std::vector<std::pair<int, int>> pixels;
  int by = 150;
};

std::shared_ptr<const PixelImage> marked(const Mark& mark) {
  auto bytes = std::vector<uint8_t>(48 * 40 * 4, 200);
  for (const auto& [x, y] : mark.pixels) {
    for (int channel = 0; channel < 3; ++channel) bytes[(y * 48 + x) * 4 + channel] = static_cast<uint8_t>(200 - mark.by);
  }
  return PixelImage::make(48, 40, 48 * 4, std::move(bytes));
}

// Every pixel of a `width` × `height` box at (10, 10) but the first `holes` inside its border.
std::vector<std::pair<int, int>> box(int width, int height, int holes = 0) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= 1 && x < width - 1 && y >= 1 && y < height - 1;
      if (inside && holes > 0) {
        --holes;
        continue;
      }
      pixels.emplace_back(10 + x, 10 + y);
    }
  }
  return pixels;
}

// The outline of a 14 × 20 box at (10, 10), `thickness` pixels thick, with the first `gaps` pixels
// of its top edge's middle left out and the first `marks` pixels of a 4 × 11 mark inside it
// (at 15 to 18 across, 14 down) added.
std::vector<std::pair<int, int>> outline(int thickness, int gaps = 0, int marks = 0) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 14; ++x) {
      const int ring = std::min({x, y, 13 - x, 19 - y});
      if (ring >= thickness) continue;
      if (y == 0 && x >= 2 && x < 12 && gaps > 0) {
        --gaps;
        continue;
      }
      pixels.emplace_back(10 + x, 10 + y);
    }
  }
  for (int i = 0; i < marks; ++i) pixels.emplace_back(15 + i % 4, 14 + i / 4);
  return pixels;
}

// Each of the rule's edges, a case just inside it and one just outside.
TEST(FrameDifference, EachEdgeOfTheCursorRule) {
  std::vector<std::pair<int, int>> ell;  // an L of 3 × 8
  for (int y = 0; y < 8; ++y) ell.emplace_back(10, 10 + y);
  for (int x = 1; x < 3; ++x) ell.emplace_back(10 + x, 17);
  const struct {
    const char* name;
    Mark mark;
    bool drawn;
  } cases[] = {
      {"97 of 128 pixels of the box filled", {box(8, 16, 31)}, false},
      {"95 of 128", {box(8, 16, 33)}, true},
      {"a filled box a pixel narrower than tall", {box(7, 8)}, false},
      {"as wide as tall", {box(8, 8)}, true},
      {"a wide line 3 pixels thick", {box(12, 3)}, false},
      {"4 pixels thick", {box(12, 4)}, true},
      {"a mark changed by 96 in all", {ell, 32}, false},
      {"by 99", {ell, 33}, true},
      // A hollow box: edges of up to two pixels, each edge changed along three quarters of it, and
      // at most a quarter of what lies inside the edges changed (10 × 16 pixels here).
      {"an outline 1 pixel thick", {outline(1)}, false},
      {"2 pixels thick", {outline(2)}, false},
      {"3 pixels thick", {outline(3)}, true},
      {"its top edge changed along 11 of 14 pixels", {outline(1, 3)}, false},
      {"along 10 of 14", {outline(1, 4)}, true},
      {"40 of the 160 pixels inside changed", {outline(1, 0, 40)}, false},
      {"41 of 160", {outline(1, 0, 41)}, true},
  };
  const auto page = marked({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameDifference::beyondTextCursors(*page, *marked(c.mark)), c.drawn);
  }
}


// A `width` × `height` box of pixels at (`left`, `top`); the page's 4 × 4 cells start at (0, 0).
std::vector<std::pair<int, int>> bar(int left, int top, int width, int height) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) pixels.emplace_back(x, y);
  }
  return pixels;
}

std::vector<std::pair<int, int>> both(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Changes whose cells touch, at an edge or only at a corner, are judged as one: two carets, each
// a cursor alone, that together fill half their box are drawing. A cell apart, each is judged
// on its own.
TEST(FrameDifference, ChangedCellsTouchingAtAnEdgeOrACornerAreJudgedTogether) {
  const auto caret = bar(8, 4, 4, 12);  // cells 2 across, 1 to 3 down
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> pixels;
    bool drawn;
  } cases[] = {
      {"one caret", caret, false},
      {"a caret below and right, the cells meeting at a corner", both(caret, bar(12, 16, 4, 12)), true},
      {"a caret below and left, the cells meeting at a corner", both(bar(12, 4, 4, 12), bar(8, 16, 4, 12)), true},
      {"cells meeting at a corner, the pixels two apart", both(bar(8, 4, 3, 11), bar(13, 17, 3, 11)), true},
      {"a caret beside and lower, the cells meeting at an edge", both(caret, bar(12, 12, 4, 12)), true},
      {"a caret below and right, a cell apart", both(caret, bar(16, 20, 4, 12)), false},
      {"a caret beside, a cell apart", both(caret, bar(16, 4, 4, 12)), false},
      {"a caret below and a little right, a cell apart", both(bar(8, 4, 4, 8), bar(10, 16, 4, 8)), false},
  };
  const auto page = marked({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameDifference::beyondTextCursors(*page, *marked({c.pixels})), c.drawn);
    EXPECT_EQ(FrameDifference::beyondTextCursors(*marked({c.pixels}), *page), c.drawn) << "either way round";
  }
}

}  // namespace
}  // namespace orlume
