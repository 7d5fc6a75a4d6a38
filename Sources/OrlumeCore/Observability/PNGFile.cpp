#include "OrlumeCore/Observability/PNGFile.hpp"

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace orlume {

namespace fs = std::filesystem;

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

std::string nameOf(const fs::path& file) { return file.filename().string(); }

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
  std::FILE* out = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, out) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::shared_ptr<const PixelImage> PNGFile::read(const fs::path& file) {
  const auto unreadable = [&] {
    return Error(Error::Code::unreadable, "could not decode image '" + nameOf(file) + "'");
  };
  Surface decoded(cairo_image_surface_create_from_png(file.c_str()));
  if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS) throw unreadable();
  const int width = cairo_image_surface_get_width(decoded.get());
  const int height = cairo_image_surface_get_height(decoded.get());
  // PNGs decode to several pixel formats (grey, paletted, with or without alpha); drawing the
  // decoded surface onto one ARGB32 surface gives every one of them the screen-image layout.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(argb.get()) != CAIRO_STATUS_SUCCESS) throw unreadable();
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, decoded.get(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb.get());
  const int stride = cairo_image_surface_get_stride(argb.get());
  const unsigned char* data = cairo_image_surface_get_data(argb.get());
  std::vector<uint8_t> bytes(data, data + static_cast<size_t>(stride) * static_cast<size_t>(height));
  return PixelImage::make(width, height, static_cast<size_t>(stride), std::move(bytes));
}

void PNGFile::write(const PixelImage& image, const fs::path& file, bool hasAlpha) {
  const cairo_format_t format = hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  const int stride = cairo_format_stride_for_width(format, width);
  // cairo wants its own stride; the image's rows are copied into a buffer of that layout.
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * stride, image.row(y), static_cast<size_t>(width) * 4);
  }
  Surface surface(cairo_image_surface_create_for_data(pixels.data(), format, width, height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw Error(Error::Code::writeFailed, "could not write PNG '" + nameOf(file) + "'");
  }
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    throw Error(Error::Code::destinationFailed, "could not create image destination for '" + nameOf(file) + "'");
  }
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), writeChunk, out);
  const bool closed = std::fclose(out) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !closed) {
    throw Error(Error::Code::writeFailed, "could not write PNG '" + nameOf(file) + "'");
  }
}

}  // namespace orlume
