// Screens of known kinds drawn with cairo for the scene classifier's tests and benchmark: a
// text document, a dark terminal, a code editor, a spreadsheet grid, a chat, a web page, a bar
// chart, a photo-like noise field, a letterboxed video and a blank screen. Deterministic; each
// call makes its own surface, so any thread may draw. Header-only for the benchmarks.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume::testing {

namespace scenescreens {

struct Rgb {
  double r, g, b;
};

// A cairo surface of the size, handed over as a PixelImage when done.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      throw std::runtime_error("cairo could not make a surface");
    }
    cr_ = cairo_create(surface_);
  }
  ~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void fill(Rgb c, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }
  void roundedFill(Rgb c, double x, double y, double w, double h, double radius) {
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_fill(cr_);
  }
  // A one-pixel line, crisp on the pixel grid.
  void line(Rgb c, double x0, double y0, double x1, double y1) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_set_line_width(cr_, 1);
    cairo_move_to(cr_, std::floor(x0) + 0.5, std::floor(y0) + 0.5);
    cairo_line_to(cr_, std::floor(x1) + 0.5, std::floor(y1) + 0.5);
    cairo_stroke(cr_);
  }
  void font(const char* family, double pixels, bool bold = false) {
    cairo_select_font_face(cr_, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, pixels);
  }
  // Draws `text` at (x, baseline) and returns the x after it.
  double text(Rgb c, double x, double baseline, const std::string& text) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_move_to(cr_, x, baseline);
    cairo_show_text(cr_, text.c_str());
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return x + extents.x_advance;
  }
  double textWidth(const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  std::shared_ptr<const PixelImage> image() {
    cairo_surface_flush(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const uint8_t* data = cairo_image_surface_get_data(surface_);
    std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * static_cast<size_t>(height_));
    return PixelImage::make(width_, height_, static_cast<size_t>(stride), std::move(bytes));
  }

 private:
  int width_, height_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// A small deterministic generator (xorshift), so that every run draws the same screens.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }

 private:
  uint32_t state_;
};

inline const std::vector<std::string>& shellWords() {
  static const std::vector<std::string> words = {"ls", "-la", "src", "build", "git", "status", "make", "grep",
                                                 "main.cpp", "notes.txt", "README", "tests", "cd", "cat",
                                                 "drwxr-xr-x", "-rw-r--r--", "4096", "Dec", "13", "20:41"};
  return words;
}

}  // namespace scenescreens

inline std::shared_ptr<const PixelImage> documentScreen(int width = 1920, int height = 1080) {
  TextScreenLayout layout;
  layout.width = width;
  layout.height = height;
  layout.left = width * 0.2;
  const size_t lines = static_cast<size_t>((height - 80) / layout.lineSpacing);
  return renderTextScreen(documentLines(0, lines), layout).image;
}

// A 3840×2160 screen at twice the ordinary density: the document's text drawn twice as large.
inline std::shared_ptr<const PixelImage> highDensityDocumentScreen() {
  TextScreenLayout layout;
  layout.width = 3840;
  layout.height = 2160;
  layout.fontPixels = 28;
  layout.left = 760;
  layout.firstBaseline = 96;
  layout.lineSpacing = 50;
  return renderTextScreen(documentLines(0, 40), layout).image;
}

inline std::shared_ptr<const PixelImage> terminalScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({0.07, 0.07, 0.08}, 0, 0, width, height);
  canvas.font("DejaVu Sans Mono", 15);
  Random random(7);
  const auto& words = shellWords();
  for (int i = 0, baseline = 22; baseline < height - 8; ++i, baseline += 19) {
    std::string line;
    if (i % 6 == 0) {
      line = "user@desk:~/src$ " + words[random.next() % 4] + " " + words[4 + random.next() % 8];
    } else {
      const int count = 2 + static_cast<int>(random.next() % 9);
      for (int w = 0; w < count; ++w) line += (w ? " " : "") + words[random.next() % words.size()];
    }
    canvas.text({0.80, 0.82, 0.80}, 8, baseline, line);
  }
  return canvas.image();
}

inline std::shared_ptr<const PixelImage> codeEditorScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  const Rgb paper{0.98, 0.98, 0.97}, gutter{0.93, 0.93, 0.93}, plain{0.15, 0.15, 0.18}, keyword{0.05, 0.25, 0.75},
      string{0.70, 0.15, 0.10}, comment{0.25, 0.55, 0.25}, number{0.55, 0.20, 0.60}, lineNumber{0.55, 0.55, 0.55};
  canvas.fill(paper, 0, 0, width, height);
  canvas.fill(gutter, 0, 0, 56, height);
  canvas.font("DejaVu Sans Mono", 14);
  struct Token {
    Rgb colour;
    std::string text;
  };
  const std::vector<std::vector<Token>> shapes = {
      {{keyword, "int "}, {plain, "total = "}, {number, "0"}, {plain, ";"}},
      {{keyword, "for "}, {plain, "(const auto& item : items) {"}},
      {{keyword, "if "}, {plain, "(item.size() > limit) "}, {keyword, "return "}, {plain, "false;"}},
      {{plain, "log("}, {string, "\"skipped entry\""}, {plain, ", item.name());"}},
      {{comment, "// Counted once per pass, never twice."}},
      {{plain, "total += item.weight * "}, {number, "3"}, {plain, ";"}},
      {{plain, "}"}},
      {{keyword, "return "}, {plain, "total;"}},
  };
  const int indents[] = {1, 1, 2, 3, 2, 2, 1, 1, 0, 1, 2, 2, 3, 1};
  for (int i = 0, baseline = 20; baseline < height - 6; ++i, baseline += 19) {
    canvas.text(lineNumber, 8, baseline, std::to_string(i + 1));
    if (i % 9 == 8) continue;  // a blank line between blocks
    double x = 72 + indents[i % 14] * 4 * canvas.textWidth(" ");
    for (const Token& token : shapes[i % shapes.size()]) x = canvas.text(token.colour, x, baseline, token.text);
  }
  return canvas.image();
}

inline std::shared_ptr<const PixelImage> spreadsheetScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  const Rgb grid{0.78, 0.78, 0.78}, header{0.92, 0.92, 0.92}, ink{0.12, 0.12, 0.12};
  canvas.fill({1, 1, 1}, 0, 0, width, height);
  const int rowHeight = 24, columnWidth = 110, top = 60, left = 50;
  canvas.fill(header, 0, top, width, rowHeight);
  canvas.fill(header, 0, top, left, height - top);
  for (int y = top; y < height; y += rowHeight) canvas.line(grid, 0, y, width, y);
  for (int x = left; x < width; x += columnWidth) canvas.line(grid, x, top, x, height);
  canvas.font("DejaVu Sans", 13);
  Random random(3);
  const std::vector<std::string> words = {"North", "South", "Q1", "Q2", "Total", "Budget", "Actual", "Units"};
  for (int row = 1, y = top + rowHeight; y + rowHeight < height; ++row, y += rowHeight) {
    canvas.text(ink, 12, y + 17, std::to_string(row));
    for (int column = 0, x = left; x + columnWidth < width; ++column, x += columnWidth) {
      if (random.next() % 5 == 0) continue;
      const std::string cell = column == 0 ? words[random.next() % words.size()]
                                           : std::to_string(random.next() % 90000 / 100.0).substr(0, 6);
      canvas.text(ink, column == 0 ? x + 5 : x + columnWidth - 5 - canvas.textWidth(cell), y + 17, cell);
    }
  }
  return canvas.image();
}

inline std::shared_ptr<const PixelImage> chatScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({1, 1, 1}, 0, 0, width, height);
  canvas.font("DejaVu Sans", 15);
  const std::vector<std::string> messages = {"are we still on for lunch?", "yes, 12:30 at the corner place",
                                             "great, see you there", "bring the slides please",
                                             "will do", "running five minutes late, sorry",
                                             "no worries", "ordered you the soup"};
  for (int i = 0, y = 30; y + 44 < height; ++i, y += 56) {
    const std::string& message = messages[i % messages.size()];
    const double textWidth = canvas.textWidth(message);
    const bool mine = i % 2 == 1;
    const double x = mine ? width - 60 - textWidth - 28 : 60;
    canvas.roundedFill(mine ? Rgb{0.20, 0.48, 0.95} : Rgb{0.90, 0.91, 0.93}, x, y, textWidth + 28, 40, 16);
    canvas.text(mine ? Rgb{1, 1, 1} : Rgb{0.1, 0.1, 0.1}, x + 14, y + 26, message);
  }
  return canvas.image();
}

// A photo-like field: smooth colour blobs under fine grain.
inline std::shared_ptr<const PixelImage> photoScreen(int width = 1920, int height = 1080) {
  scenescreens::Random random(11);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  double phase[6];
  for (double& p : phase) p = random.unit() * 6.28;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const double smooth = 0.5 + 0.25 * std::sin(x * 0.011 * (c + 1) + phase[c]) +
                              0.2 * std::sin(y * 0.017 * (3 - c) + phase[c + 3]);
        const double grain = (random.unit() - 0.5) * 0.35;
        p[c] = static_cast<uint8_t>(std::clamp(smooth + grain, 0.0, 1.0) * 255);
      }
      p[3] = 255;
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width) * 4, std::move(bytes));
}

// A photo-like picture between black bars, as a player shows a wide film.
inline std::shared_ptr<const PixelImage> videoScreen(int width = 1920, int height = 1080) {
  const auto picture = photoScreen(width, height);
  std::vector<uint8_t> bytes(picture->bytes().begin(), picture->bytes().end());
  const int bar = height / 8;
  for (int y = 0; y < height; ++y) {
    if (y >= bar && y < height - bar) continue;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = p[1] = p[2] = 4;
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width) * 4, std::move(bytes));
}

inline std::shared_ptr<const PixelImage> chartScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({1, 1, 1}, 0, 0, width, height);
  const double left = width * 0.12, bottom = height * 0.85, top = height * 0.15, right = width * 0.9;
  canvas.line({0.2, 0.2, 0.2}, left, top, left, bottom);
  canvas.line({0.2, 0.2, 0.2}, left, bottom, right, bottom);
  const std::vector<double> values = {0.35, 0.6, 0.45, 0.8, 0.7, 0.95, 0.5};
  const double slot = (right - left) / values.size();
  for (size_t i = 0; i < values.size(); ++i) {
    const double barHeight = (bottom - top) * values[i];
    canvas.fill({0.25, 0.50, 0.85}, left + i * slot + slot * 0.2, bottom - barHeight, slot * 0.6, barHeight);
  }
  canvas.font("DejaVu Sans", 22, true);
  canvas.text({0.1, 0.1, 0.1}, left, top - 30, "Weekly active users");
  return canvas.image();
}

inline std::shared_ptr<const PixelImage> webPageScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({1, 1, 1}, 0, 0, width, height);
  canvas.fill({0.13, 0.30, 0.55}, 0, 0, width, 70);
  canvas.font("DejaVu Sans", 18, true);
  double x = 40;
  for (const char* item : {"Home", "News", "Sport", "Weather", "Travel"}) x = canvas.text({1, 1, 1}, x, 44, item) + 40;
  // A picture beside the article, and a sidebar.
  const auto picture = photoScreen(560, 360);
  cairo_surface_t* photo = cairo_image_surface_create_for_data(const_cast<uint8_t*>(picture->bytes().data()),
                                                                CAIRO_FORMAT_ARGB32, 560, 360,
                                                                static_cast<int>(picture->bytesPerRow()));
  cairo_set_source_surface(canvas.cr(), photo, 120, 160);
  cairo_rectangle(canvas.cr(), 120, 160, 560, 360);
  cairo_fill(canvas.cr());
  cairo_surface_destroy(photo);
  canvas.fill({0.95, 0.95, 0.96}, width - 460, 100, 400, height - 140);
  canvas.font("DejaVu Sans", 34, true);
  canvas.text({0.1, 0.1, 0.1}, 120, 130, "Harbour bridge reopens after repairs");
  canvas.font("DejaVu Sans", 15);
  for (int i = 0, baseline = 560; baseline < height - 30; ++i, baseline += 24) {
    canvas.text({0.15, 0.15, 0.15}, 120, baseline, documentLine(static_cast<size_t>(i)));
  }
  for (int i = 0, baseline = 180; baseline < 520; ++i, baseline += 24) {
    canvas.text({0.15, 0.15, 0.15}, 720, baseline, documentLine(static_cast<size_t>(i + 40)).substr(0, 60));
  }
  canvas.font("DejaVu Sans", 14, true);
  for (int i = 0, baseline = 140; baseline < height - 80; ++i, baseline += 60) {
    canvas.text({0.13, 0.30, 0.55}, width - 430, baseline, documentLine(static_cast<size_t>(i + 80)).substr(0, 38));
  }
  return canvas.image();
}

namespace scenescreens {

// Draws `picture` onto the canvas with its top-left corner at (x, y).
inline void blit(Canvas& canvas, const PixelImage& picture, double x, double y) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(picture.bytes().data()), CAIRO_FORMAT_ARGB32, static_cast<int>(picture.width()),
      static_cast<int>(picture.height()), static_cast<int>(picture.bytesPerRow()));
  cairo_set_source_surface(canvas.cr(), surface, x, y);
  cairo_rectangle(canvas.cr(), x, y, static_cast<double>(picture.width()), static_cast<double>(picture.height()));
  cairo_fill(canvas.cr());
  cairo_surface_destroy(surface);
}

// A window as a desktop draws it: a border of `border` pixels, a title bar with its title, and
// the content drawn by `content` at the size left inside.
inline void window(Canvas& canvas, double x, double y, int width, int height, int border, Rgb frame, Rgb titleBar,
                   const std::string& title,
                   const std::function<std::shared_ptr<const PixelImage>(int, int)>& content) {
  constexpr int titleHeight = 24;
  canvas.fill(frame, x, y, width, height);
  canvas.fill(titleBar, x + border, y + border, width - 2 * border, titleHeight);
  canvas.font("DejaVu Sans", 12, true);
  const Rgb titleInk = (titleBar.r + titleBar.g + titleBar.b) / 3 > 0.5 ? Rgb{0.15, 0.15, 0.15} : Rgb{0.95, 0.95, 0.95};
  canvas.text(titleInk, x + border + 8, y + border + 17, title);
  blit(canvas, *content(width - 2 * border, height - 2 * border - titleHeight), x + border, y + border + titleHeight);
}

}  // namespace scenescreens

// A tiling desktop: a status bar along the top, a text editor in the left half and two
// terminals stacked in the right half, each window with a thin border and a title bar.
inline std::shared_ptr<const PixelImage> tiledDesktopScreen(int width = 1920, int height = 1080) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  constexpr int bar = 22, border = 2;
  canvas.fill({0.0, 0.0, 0.0}, 0, 0, width, height);
  canvas.font("DejaVu Sans Mono", 12);
  canvas.text({0.85, 0.85, 0.85}, 8, 16, "1  2  3");
  canvas.text({0.85, 0.85, 0.85}, width - 260, 16, "vol 40%  bat 87%  2026-12-15 18:20");
  const int half = width / 2, rest = height - bar;
  const Rgb focused{0.16, 0.33, 0.47}, unfocused{0.20, 0.20, 0.20}, title{0.13, 0.13, 0.13};
  window(canvas, 0, bar, half, rest, border, focused, focused, "notes.txt - editor",
         [](int w, int h) { return codeEditorScreen(w, h); });
  window(canvas, half, bar, width - half, rest / 2, border, unfocused, title, "user@desk: ~/src",
         [](int w, int h) { return terminalScreen(w, h); });
  window(canvas, half, bar + rest / 2, width - half, rest - rest / 2, border, unfocused, title, "user@desk: ~",
         [](int w, int h) { return terminalScreen(w, h); });
  return canvas.image();
}

// One application window, well short of the screen, floating on a plain desktop under a panel
// with a clock; `content` draws what the window shows.
inline std::shared_ptr<const PixelImage> floatingWindowScreen(
    int width, int height, const std::function<std::shared_ptr<const PixelImage>(int, int)>& content) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({0.24, 0.33, 0.45}, 0, 0, width, height);
  canvas.fill({0.05, 0.05, 0.05}, 0, 0, width, 28);
  canvas.font("DejaVu Sans", 13, true);
  canvas.text({0.9, 0.9, 0.9}, width / 2.0 - 40, 19, "Tue 18:20");
  canvas.text({0.9, 0.9, 0.9}, 12, 19, "Activities");
  window(canvas, width * 0.22, height * 0.2, static_cast<int>(width * 0.45), static_cast<int>(height * 0.5), 1,
         {0.55, 0.55, 0.55}, {0.88, 0.88, 0.88}, "window", content);
  return canvas.image();
}

// Windows laid over each other on a light desktop, as a floating desktop keeps them: `count`
// windows of `content`, each `share` of the screen's width and height, cascaded so that each
// hides a corner and the edges of the ones under it. Each has a thin dark border, a light header
// bar with a thin rule under it, as toolkits draw them: their edges are thin lines running every
// way across the screen, and stop where the window over them starts.
inline std::shared_ptr<const PixelImage> overlappingWindowsScreen(
    int width, int height, int count, double share,
    const std::function<std::shared_ptr<const PixelImage>(int, int)>& content) {
  using namespace scenescreens;
  Canvas canvas(width, height);
  canvas.fill({0.80, 0.82, 0.85}, 0, 0, width, height);
  canvas.fill({0.05, 0.05, 0.05}, 0, 0, width, 28);
  canvas.font("DejaVu Sans", 13, true);
  canvas.text({0.9, 0.9, 0.9}, width / 2.0 - 40, 19, "Tue 18:20");
  const int w = static_cast<int>(width * share), h = static_cast<int>(height * share);
  constexpr int headerHeight = 36;
  const double stepX = count > 1 ? (width - w - 40) / static_cast<double>(count - 1) : 0;
  const double stepY = count > 1 ? (height - h - 60) / static_cast<double>(count - 1) : 0;
  for (int i = 0; i < count; ++i) {
    // Alternately from the left and from the right, so edges cross the windows beneath both ways.
    const double x = 20 + (i % 2 == 0 ? i * stepX * 0.5 : (width - w - 40) - i * stepX * 0.5);
    const double y = 40 + i * stepY;
    canvas.fill({0.35, 0.35, 0.37}, x, y, w, h);
    canvas.fill({0.97, 0.97, 0.97}, x + 1, y + 1, w - 2, headerHeight);
    canvas.fill({0.78, 0.78, 0.78}, x + 1, y + 1 + headerHeight, w - 2, 1);
    canvas.font("DejaVu Sans", 12, true);
    canvas.text({0.15, 0.15, 0.15}, x + w / 2.0 - 30, y + 24, "window " + std::to_string(i + 1));
    blit(canvas, *content(w - 2, h - headerHeight - 3), x + 1, y + headerHeight + 2);
  }
  return canvas.image();
}

// A small dialog of a desktop toolkit: a few labels and fields on a light page, and two buttons.
inline std::shared_ptr<const PixelImage> smallDialogScreen(int width, int height) {
  scenescreens::Canvas canvas(width, height);
  canvas.fill({0.98, 0.98, 0.98}, 0, 0, width, height);
  canvas.font("DejaVu Sans", 12);
  const char* labels[] = {"Name", "Folder", "Remind me", "Repeat"};
  for (int i = 0; i < 4 && 30 + i * 40 < height - 60; ++i) {
    canvas.text({0.2, 0.2, 0.2}, 16, 34 + i * 40, labels[i]);
    canvas.fill({0.75, 0.75, 0.75}, 120, 16 + i * 40, width - 140, 26);
    canvas.fill({1, 1, 1}, 121, 17 + i * 40, width - 142, 24);
    canvas.text({0.3, 0.3, 0.3}, 128, 34 + i * 40, i == 0 ? "Weekly review" : "Every Monday");
  }
  canvas.fill({0.75, 0.75, 0.75}, width - 200, height - 44, 84, 30);
  canvas.fill({0.92, 0.92, 0.92}, width - 199, height - 43, 82, 28);
  canvas.text({0.2, 0.2, 0.2}, width - 184, height - 24, "Cancel");
  canvas.fill({0.21, 0.52, 0.89}, width - 104, height - 44, 84, 30);
  canvas.text({1, 1, 1}, width - 86, height - 24, "Save");
  return canvas.image();
}

inline std::shared_ptr<const PixelImage> blankScreen(int width = 1920, int height = 1080) {
  return PixelImage::filled(width, height, 242, 242, 242);
}

}  // namespace orlume::testing
