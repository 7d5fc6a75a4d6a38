// A screen kept as a PNG picture among a test's artefacts, for a person to look at afterwards.
// Header-only; writes with cairo.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "Support/TestArtefacts.hpp"

namespace orlume::testing {

// Writes `image` as a PNG picture to `file`.
inline void saveScreenPictureTo(const PixelImage& image, const std::filesystem::path& file) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(image.width()));
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * static_cast<size_t>(image.height()));
  for (int64_t y = 0; y < image.height(); ++y) {
    std::copy_n(image.row(y), image.width() * PixelImage::bytesPerPixel, bytes.data() + y * stride);
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      bytes.data(), CAIRO_FORMAT_RGB24, static_cast<int>(image.width()), static_cast<int>(image.height()), stride);
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
}

// Writes `image` as "<name>.png" into the artefact folder `folder`.
inline void saveScreenPicture(const PixelImage& image, std::string_view folder, const std::string& name) {
  saveScreenPictureTo(image, artefactFolder(folder) / (name + ".png"));
}

}  // namespace orlume::testing
