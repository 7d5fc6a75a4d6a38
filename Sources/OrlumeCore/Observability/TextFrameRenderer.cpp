#include "OrlumeCore/Observability/TextFrameRenderer.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Observability/PNGFile.hpp"

namespace orlume {

namespace {

// cairo's largest image side.
constexpr double kMaxSide = 32767;

struct Drawing {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  Drawing(int width, int height) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      const cairo_status_t status = cairo_status(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      throw std::runtime_error("could not create a " + std::to_string(width) + "\u00D7" + std::to_string(height) +
                               " frame: " + cairo_status_to_string(status));
    }
  }
  ~Drawing() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;
};

struct Layout {
  PangoLayout* layout = nullptr;
  explicit Layout(cairo_t* cr) : layout(pango_cairo_create_layout(cr)) {}
  ~Layout() { g_object_unref(layout); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
};

void checkArguments(std::string_view text, int width, double fontSize, double padding) {
  if (!std::isfinite(fontSize) || !std::isfinite(padding)) {
    throw std::invalid_argument("text frame: font size and padding must be finite");
  }
  if (fontSize <= 0 || fontSize > kMaxSide) throw std::invalid_argument("text frame: font size out of range");
  if (padding < 0) throw std::invalid_argument("text frame: negative padding");
  if (width > kMaxSide || static_cast<double>(width) <= 2 * padding) {
    throw std::invalid_argument("text frame: width " + std::to_string(width) +
                                " leaves no room inside the padding or is too large");
  }
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == FALSE) {
    throw std::invalid_argument("text frame: the text is not UTF-8");
  }
}

void setUp(PangoLayout* layout, std::string_view text, double innerWidth, double fontSize) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, TextFrameRenderer::fontFamily);
  // Absolute size: one point per pixel, whatever the screen's resolution setting says.
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, static_cast<int>(innerWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
}

}  // namespace

std::shared_ptr<const PixelImage> TextFrameRenderer::renderImage(std::string_view text, int width, double fontSize,
                                                                 double padding) {
  checkArguments(text, width, fontSize, padding);
  const double innerWidth = width - 2 * padding;

  // Measured on a scratch surface of the same kind, so that metrics and hinting match the frame.
  double textHeight = 0;
  {
    Drawing scratch(1, 1);
    Layout measure(scratch.cr);
    setUp(measure.layout, text, innerWidth, fontSize);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(measure.layout, nullptr, &logical);
    textHeight = logical.height;
  }
  const double fitted = std::ceil(2 * padding + textHeight);
  const double minimum = std::trunc(fontSize) + 2 * std::trunc(padding);
  const double height = std::max(fitted, minimum);
  if (height > kMaxSide) throw std::invalid_argument("text frame: the text is too long for one frame");

  Drawing frame(width, static_cast<int>(height));
  cairo_set_source_rgb(frame.cr, 1, 1, 1);
  cairo_paint(frame.cr);
  cairo_set_source_rgba(frame.cr, 0, 0, 0, 1);
  Layout layout(frame.cr);
  setUp(layout.layout, text, innerWidth, fontSize);
  cairo_move_to(frame.cr, padding, padding);
  pango_cairo_show_layout(frame.cr, layout.layout);
  cairo_surface_flush(frame.surface);

  // RGB24 keeps an unused fourth byte; the screen image wants it as opaque alpha.
  const int stride = cairo_image_surface_get_stride(frame.surface);
  const unsigned char* data = cairo_image_surface_get_data(frame.surface);
  const size_t rows = static_cast<size_t>(height);
  std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * rows);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = bytes.data() + y * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x) * 4 + 3] = 255;
  }
  return PixelImage::make(width, static_cast<int64_t>(height), static_cast<size_t>(stride), std::move(bytes));
}

void TextFrameRenderer::renderPNG(std::string_view text, const std::filesystem::path& file, int width,
                                  double fontSize, double padding) {
  PNGFile::write(*renderImage(text, width, fontSize, padding), file, false);
}

}  // namespace orlume
