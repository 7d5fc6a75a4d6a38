// Where the searched words stand on the frame being shown. terms() turns a search text into a
// short list of highlight terms, once, when a moment is opened; boxes() recognises the shown
// frame afresh (the stored text has no character boxes) and boxes every occurrence of every
// term. Nothing is stored or cached. terms() is pure; boxes() blocks on recognition and is run
// off the main thread (boxesLater hands the result back on the main thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/GlyphLine.hpp"
#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::app {

// The text recognition seam: the frame's lines with a box per character. May throw; callable
// from any thread.
class FrameTextRecognizer {
 public:
  FrameTextRecognizer() = default;
  virtual ~FrameTextRecognizer() = default;
  FrameTextRecognizer(const FrameTextRecognizer&) = delete;
  FrameTextRecognizer& operator=(const FrameTextRecognizer&) = delete;

  virtual std::vector<GlyphLine> recognize(const PixelImage& image) = 0;
};

// The product's recogniser: tesseract with its English model, as the capture pipeline reads.
std::shared_ptr<FrameTextRecognizer> makeTesseractFrameTextRecognizer();

struct FrameHighlighter {
  static constexpr size_t maximumTerms = 12;

  // The lower-cased words of `searchText` of two or more characters, each once, in order of
  // first appearance, at most twelve.
  static std::vector<std::string> terms(std::string_view searchText);

  // A box (normalised, lower-left origin) for every occurrence of every term on the frame:
  // ordered by line, then term, then position; occurrences of one term never overlap. Terms of
  // fewer than two characters are ignored; with none left, nothing is recognised. A failed
  // recognition gives no boxes. Never throws.
  static std::vector<NormalizedRect> boxes(const PixelImage& image, const std::vector<std::string>& terms,
                                           FrameTextRecognizer& recognizer);

  // boxes() on a background thread; `done` runs on the main thread.
  static void boxesLater(std::shared_ptr<AppExecutor> executor, std::shared_ptr<const PixelImage> image, std::vector<std::string> terms,
                         std::shared_ptr<FrameTextRecognizer> recognizer,
                         std::function<void(std::vector<NormalizedRect>)> done);
};

}  // namespace orlume::app
