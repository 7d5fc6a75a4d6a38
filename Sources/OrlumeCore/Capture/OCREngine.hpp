// The text-recognition service: the lines of text a screen frame shows. Implementations may be
// called from several threads at once (the OCR job workers, the sensitive-content scrubber).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

// A reading that ran out of its work bound (the recogniser did more work than any screen of text
// needs: a picture of fine ink) or that a stop ended: it produced nothing, so what it was to read
// is not read. Carries the size of the region it was reading and how much work (the recogniser's
// processor time) it had done.
class RecognitionCutOff : public std::runtime_error {
 public:
  enum class Cause { overBound, stopped };
  RecognitionCutOff(Cause cause, int64_t width, int64_t height, std::chrono::nanoseconds ranFor);
  Cause cause() const noexcept { return cause_; }
  int64_t width() const noexcept { return width_; }
  int64_t height() const noexcept { return height_; }
  std::chrono::nanoseconds ranFor() const noexcept { return ranFor_; }

 private:
  Cause cause_;
  int64_t width_;
  int64_t height_;
  std::chrono::nanoseconds ranFor_;
};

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

  // The lines within rows [top, bottom) of the image (0 <= top < bottom <= height), with boxes in
  // the normalised coordinates of those rows alone, as recognizeText gives them for a crop of
  // those rows. The rows around them may guide how the image is prepared (where a window's edge
  // runs, whose paper is dark), never what is read. By default, the crop is read. Throws as
  // recognizeText does, and std::invalid_argument for rows outside the image.
  virtual std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom);

  // The lines within rows [top, bottom), as recognizeRows gives them, but read another way (another
  // page layout, scale or polarity): for ink that the usual reading gave no line for. By default,
  // the usual reading. Throws as recognizeRows does.
  virtual std::vector<OCRLine> recognizeRowsOtherwise(const PixelImage& image, int64_t top, int64_t bottom) {
    return recognizeRows(image, top, bottom);
  }

  // The same lines for a frame captured from the display with row id `displayId` (absent: not
  // known). Engines that remember each display's previous frame may read only what changed
  // since; the lines are those recognizeText would give, within recognition noise. Throws as
  // recognizeText does.
  virtual std::vector<OCRLine> recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) {
    (void)displayId;
    return recognizeText(image);
  }

  // Ends every reading in progress and refuses every later one, each with RecognitionCutOff
  // (stopped), for a process that is stopping: a reading must never hold up its end. Safe from
  // any thread. By default, nothing is read by this engine itself, so nothing to end.
  virtual void stop() {}

 protected:
  // Throws std::invalid_argument unless 0 <= top < bottom <= the image's height.
  static void requireRowsInside(const PixelImage& image, int64_t top, int64_t bottom);
};

}  // namespace orlume
