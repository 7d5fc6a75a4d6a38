// Pixelates regions of a frame so that card data never reaches stored video. Returns a new image
// and leaves the input untouched; fails closed: when anything goes wrong the result is nothing,
// never a partly redacted image. A pure function; callable from any thread.
#pragma once

#include <memory>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::FrameRedactor {

// Each region (normalised, lower-left origin) becomes 4 rows of flat blocks, about
// 4 × width ÷ height columns, each block the average of the pixels it covers. No regions: the
// input itself. Regions outside the frame or thinner than a pixel are skipped. Nothing (null)
// when the image cannot be allocated or a region has a coordinate that is not a number, since
// its card data could not be covered.
std::shared_ptr<const PixelImage> redact(const std::shared_ptr<const PixelImage>& image,
                                         const std::vector<NormalizedRect>& regions);

}  // namespace orlume::FrameRedactor
