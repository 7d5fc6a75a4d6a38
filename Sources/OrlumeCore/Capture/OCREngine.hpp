// The text-recognition service: the lines of text a screen frame shows. Implementations may be
// called from several threads at once (the OCR job workers, the sensitive-content scrubber).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class OCREngine {
 public:
  OCREngine() = default;
  virtual ~OCREngine() = default;
  OCREngine(const OCREngine&) = delete;
  OCREngine& operator=(const OCREngine&) = delete;

  // The image's text lines in reading order, each with its confidence (0 to 1) and its box in
  // normalised lower-left coordinates. An image without text gives no lines. Throws when the
  // recogniser cannot run (model missing, recognition failed); the caller owns the result.
  virtual std::vector<OCRLine> recognizeText(const PixelImage& image) = 0;

  // The same lines for a frame captured from the display with row id `displayId` (absent: not
  // known). Engines that remember each display's previous frame may read only what changed
  // since; the lines are those recognizeText would give, within recognition noise. Throws as
  // recognizeText does.
  virtual std::vector<OCRLine> recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) {
    (void)displayId;
    return recognizeText(image);
  }
};

}  // namespace orlume
