// Draws known lines of text onto a screen-sized image with cairo, so that text recognition can
// be checked against what is really on the screen. Each call makes its own surface; callable
// from any thread. Header-only so benchmarks can use it without the test framework.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

struct RenderedScreen {
  std::shared_ptr<const PixelImage> image;
  // Per line, the box of its ink in normalised lower-left coordinates.
  std::vector<NormalizedRect> lineBoxes;
};

struct TextScreenLayout {
  int width = 1920;
  int height = 1080;
  double fontPixels = 14;  // em size, as UI toolkits give it
  double left = 40;
  double firstBaseline = 48;
  double lineSpacing = 25;
  std::string fontFamily = "DejaVu Sans";
  bool darkMode = false;  // light text on a dark background
};

// Line `i` of an endless single-column document of UI-like prose: words, figures and
// punctuation, no two neighbouring lines alike, single spaces only (recognition reads any run of
// blanks as one).
inline std::string documentLine(size_t i) {
  static const std::vector<std::string> words = {
      "planning", "review",  "budget",   "Thursday", "invoice", "shipped",  "tracking", "gate",   "meeting",
      "design",   "palette", "support",  "battery",  "archive", "settings", "network",  "signal", "reminder",
      "library",  "coffee",  "chapter",  "panel",    "warning", "schedule", "forecast", "package"};
  std::string line;
  for (size_t w = 0; w < 8 + i % 4; ++w) {
    line += (w == 0 ? "" : " ") + words[(i * 7 + w * 5 + w * w) % words.size()];
    if ((i + w) % 5 == 0) line += " " + std::to_string((i + 3) * (w + 11) % 997);
  }
  line += (i % 3 == 0) ? "." : (i % 3 == 1 ? ";" : ",");
  return line;
}

inline std::vector<std::string> documentLines(size_t first, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = first; i < first + count; ++i) lines.push_back(documentLine(i));
  return lines;
}

// Dark text on a light window background (or the reverse), one line per entry, from the top down.
inline RenderedScreen renderTextScreen(const std::vector<std::string>& lines, const TextScreenLayout& layout = {}) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout.width, layout.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("cairo could not make a surface");
  }
  cairo_t* cr = cairo_create(surface);
  const double paper = layout.darkMode ? 0.13 : 0.97;
  const double ink = layout.darkMode ? 0.90 : 0.12;
  cairo_set_source_rgb(cr, paper, paper, paper);
  cairo_paint(cr);
  cairo_select_font_face(cr, layout.fontFamily.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, layout.fontPixels);
  cairo_set_source_rgb(cr, ink, ink, ink);

  RenderedScreen screen;
  double baseline = layout.firstBaseline;
  for (const auto& line : lines) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    cairo_move_to(cr, layout.left, baseline);
    cairo_show_text(cr, line.c_str());
    const double top = baseline + extents.y_bearing;
    const double bottom = top + extents.height;
    screen.lineBoxes.push_back({(layout.left + extents.x_bearing) / layout.width, 1.0 - bottom / layout.height,
                                extents.width / layout.width, extents.height / layout.height});
    baseline += layout.lineSpacing;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // ARGB32 is premultiplied and native-endian: blue, green, red, alpha in memory, as ours.
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * static_cast<size_t>(layout.height));
  cairo_surface_destroy(surface);
  screen.image = PixelImage::make(layout.width, layout.height, static_cast<size_t>(stride), std::move(bytes));
  return screen;
}

}  // namespace orlume::testing
