// The frame highlighter's recogniser: the capture pipeline's tesseract engine, asked for the box
// of every character. Recognisers are loaded on first use and reused across calls.
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "orlume/AppCore/FrameHighlighter.hpp"

namespace orlume::app {

namespace {

class TesseractFrameTextRecognizer final : public FrameTextRecognizer {
 public:
  std::vector<GlyphLine> recognize(const PixelImage& image) override { return engine_.recognizeGlyphs(image); }

 private:
  TesseractOCREngine engine_;
};

}  // namespace

std::shared_ptr<FrameTextRecognizer> makeTesseractFrameTextRecognizer() {
  return std::make_shared<TesseractFrameTextRecognizer>();
}

}  // namespace orlume::app
