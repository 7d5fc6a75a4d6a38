// What desktops draw around windows and in them besides text (a frame's grips, title-bar and
// header-bar buttons, check boxes, scroll bars) and short words beside them, drawn with cairo, so
// that tests can tell ink shaped like text from the marks every screen shows all day.
// Header-only; each call makes its own surface.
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

namespace orlume::testing {

using Drawing = std::function<void(cairo_t*)>;

// A `width` × `height` image of `paper` grey with `draw` on it, in `ink` grey.
inline std::shared_ptr<const PixelImage> drawnScreen(int width, int height, const Drawing& draw, double paper = 0.94,
                                                     double ink = 0.2) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("cairo could not make a surface");
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, paper, paper, paper);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, ink, ink, ink);
  cairo_set_line_width(cr, 1);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * static_cast<size_t>(height));
  cairo_surface_destroy(surface);
  return PixelImage::make(width, height, static_cast<size_t>(stride), std::move(bytes));
}

// `text` in `family` at `pixels` em size, its baseline at (x, y).
inline Drawing words(std::string text, double x, double y, double pixels, std::string family = "DejaVu Sans") {
  return [=](cairo_t* cr) {
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, pixels);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
  };
}

// A line from (x0, y0) to (x1, y1), `width` px thick; pixel-aligned for odd widths.
inline void stroke(cairo_t* cr, double x0, double y0, double x1, double y1, double width = 1) {
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

inline void box(cairo_t* cr, double x, double y, double w, double h, double width = 1) {
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

inline void fill(cairo_t* cr, double x, double y, double w, double h) {
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Title-bar icons `side` px square, their left edges `pitch` apart, from (x, y): minimise,
// maximise, close.
inline Drawing titleButtons(double x, double y, double side, double pitch, bool framed = false) {
  return [=](cairo_t* cr) {
    for (int b = 0; b < 3; ++b) {
      const double left = x + b * pitch;
      if (framed) box(cr, left - 4, y - 4, side + 8, side + 8);
      if (b == 0) fill(cr, left, y + side - 2, side, 2);
      if (b == 1) {
        box(cr, left, y, side, side);
        fill(cr, left, y, side, 2);
      }
      if (b == 2) {
        stroke(cr, left, y, left + side, y + side, 2);
        stroke(cr, left + side, y, left, y + side, 2);
      }
    }
  };
}

// `count` squares `side` px drawn in outline, their left edges `pitch` apart, from (x, y): a row
// of plain buttons.
inline Drawing squares(double x, double y, double side, double pitch, int count = 3) {
  return [=](cairo_t* cr) {
    for (int b = 0; b < count; ++b) box(cr, x + b * pitch, y, side, side);
  };
}

// `count` squares `side` px, `gap` px apart, from (x, y), each with a hole `holeWidth` ×
// `holeHeight` px in its middle: buttons drawn filled around their icons.
inline Drawing filledButtons(double x, double y, double side, double gap, double holeWidth, double holeHeight,
                             int count = 3) {
  return [=](cairo_t* cr) {
    for (int b = 0; b < count; ++b) {
      const double left = x + b * (side + gap);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_rectangle(cr, left, y, side, side);
      cairo_rectangle(cr, left + std::floor((side - holeWidth) / 2), y + std::floor((side - holeHeight) / 2), holeWidth,
                      holeHeight);
      cairo_fill(cr);
    }
  };
}

// `count` bars `width` × `height` px, `gap` px apart, from (x, y): a pause sign, grip lines.
inline Drawing bars(double x, double y, double width, double height, double gap, int count = 2) {
  return [=](cairo_t* cr) {
    for (int b = 0; b < count; ++b) fill(cr, x + b * (width + gap), y, width, height);
  };
}

// A 2 px headline `width` px long with `teeth` 2 px strokes hanging `height` px from it, spread
// evenly from end to end: one mark, as letters run together under a headline, or a rake.
inline Drawing comb(double x, double y, double width, double height, int teeth) {
  return [=](cairo_t* cr) {
    fill(cr, x, y, width, 2);
    for (int t = 0; t < teeth; ++t) fill(cr, x + std::round(t * (width - 2) / (teeth - 1)), y, 2, height);
  };
}

// A frame's handle along its bottom edge, `height` px tall, with grips `grip` px wide at both ends.
inline Drawing frameHandle(double x, double y, double width, double height, double grip) {
  return [=](cairo_t* cr) {
    box(cr, x, y, width, height);
    stroke(cr, x + grip + 0.5, y, x + grip + 0.5, y + height);
    stroke(cr, x + width - grip - 0.5, y, x + width - grip - 0.5, y + height);
  };
}

}  // namespace orlume::testing
