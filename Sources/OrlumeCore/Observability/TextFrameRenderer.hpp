// Draws a text as black Helvetica (through fontconfig: a metric-compatible face such as Nimbus
// Sans) on a white frame and saves it as PNG: the stand-in screen captures of the OCR
// evaluation. Pango lays the text out and wraps it at the frame's inner width; cairo draws it.
// Stateless; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class TextFrameRenderer {
 public:
  // The family the frames are set in; fontconfig substitutes its installed equivalent.
  static constexpr const char* fontFamily = "Helvetica";

  // An opaque frame `width` pixels wide, the text at `fontSize` pixels from (padding, padding)
  // downwards, wrapped at width − 2 × padding. Its height is the laid-out text's plus both
  // paddings, never less than the font size plus both paddings (both truncated). Throws
  // std::invalid_argument for a size that is not finite, a non-positive font size, a negative
  // padding, a width not above twice the padding or beyond 32,767 pixels, a frame that would be
  // taller than that, or a text that is not UTF-8.
  static std::shared_ptr<const PixelImage> renderImage(std::string_view text, int width, double fontSize,
                                                       double padding);

  // renderImage, then the frame written as an RGB PNG replacing any file at `file`. Throws as
  // renderImage, and PNGFile::Error (destinationFailed, writeFailed) naming the file.
  static void renderPNG(std::string_view text, const std::filesystem::path& file, int width, double fontSize,
                        double padding);

  TextFrameRenderer() = delete;
};

}  // namespace orlume
