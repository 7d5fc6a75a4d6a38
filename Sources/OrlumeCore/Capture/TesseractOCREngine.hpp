// Text recognition with tesseract 5 (LSTM engine) and its English model. Initialising a
// recogniser loads the model, which is costly, so initialised recognisers are kept and reused:
// each call borrows one for its thread and returns it, so concurrent callers each get their own
// and a worker thread keeps reusing one. Recognition runs on the calling thread alone. Regions
// of light text on dark paper are negated, paper of darker tones (a selected row, a button in the
// accent colour, a dark-theme window) is made white, and small text is enlarged before
// recognition. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/GlyphLine.hpp"
#include "OrlumeCore/Capture/OCREngine.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace orlume {

class TesseractOCREngine final : public OCREngine {
 public:
  // How the page is cut into lines before recognition (tesseract's page-segmentation modes).
  enum class PageLayout {
    automatic,    // columns, blocks and paragraphs found first (mode 3)
    sparseText,   // as much text as possible in no particular order (mode 11)
    singleBlock,  // one uniform block of text (mode 6)
  };

  struct Options {
    std::string language = "eng";
    // The folder holding "<language>.traineddata"; absent: the system's tessdata folder.
    std::optional<std::filesystem::path> dataPath;
    PageLayout layout = PageLayout::automatic;
    // The frame is resampled by this factor before recognition; boxes are reported in the
    // frame's own proportions whatever the factor. 0.25 to 4.
    double scale = 1.0;
    // Text whose usual line height, measured on the frame, is below this many pixels is
    // enlarged towards it (by at most twice) on top of `scale`; 0 reads every frame at `scale`
    // alone. Terminal text measured at 9 to 14 pixels lost characters of codes at 1x ("404" read
    // "4o4", "91" read "191", "7Dingo" read "Dingo", a space put into "Marmot55"), which it
    // reads right enlarged; text measured at 29 pixels read worse when doubled, so text this
    // tall is left as it is. Enlarging costs up to about twice the recognition time.
    int enlargeLinesBelowPixels = 32;
  };

  class Error : public std::runtime_error {
   public:
    enum class Code { modelUnavailable, recognitionFailed, badImage };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  // Loads nothing yet. Throws std::invalid_argument for a scale outside 0.25 to 4 or a negative
  // line height.
  TesseractOCREngine();
  explicit TesseractOCREngine(Options options);
  ~TesseractOCREngine() override;

  // Throws Error::modelUnavailable when the model cannot be loaded, Error::recognitionFailed
  // when tesseract reports a failure, Error::badImage for an image too large for tesseract.
  std::vector<OCRLine> recognizeText(const PixelImage& image) override;

  // Prepares the rows around the band too (a window's edge beside its text is found only over
  // some height), then recognises the band alone. Throws as recognizeText does.
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override;

  // The band read another way: as sparse text (every word found wherever it stands, however
  // empty the page around it) enlarged twice as much, with all negated paper made white, then,
  // when that gives no line either, the same with the band's tones turned round (light ink read
  // as dark). Costs two to three times what recognizeRows costs for the band, twice that when
  // both are tried. Throws as recognizeText does.
  std::vector<OCRLine> recognizeRowsOtherwise(const PixelImage& image, int64_t top, int64_t bottom) override;

  // The image's lines with a box for every recognised character, for marking words on a frame
  // that is shown. Costs what recognizeText costs. Throws as recognizeText does.
  std::vector<GlyphLine> recognizeGlyphs(const PixelImage& image);

  // Loads one recogniser now, so a missing model shows at start-up rather than on the first
  // frame. Throws Error::modelUnavailable.
  void warmUp();

  const Options& options() const noexcept { return options_; }

 private:
  // How a band is read: the usual way (the configured layout and scale), or another.
  struct Way {
    bool sparse = false;      // the sparse-text layout, whatever the configured one
    double enlarged = 1.0;    // on top of the configured scale and the enlargement of small text
    bool allPaperWhite = false;  // negated paper made white whatever its tone
    bool turnedRound = false;  // the prepared tones negated
  };

  // Recognises the image and calls `onLine` with the iterator at each line that holds text.
  template <class OnLine>
  void recognizeLines(const PixelImage& image, int64_t top, int64_t bottom, const Way& way, OnLine&& onLine);
  std::vector<OCRLine> linesOf(const PixelImage& image, int64_t top, int64_t bottom, const Way& way);
  std::unique_ptr<tesseract::TessBaseAPI> borrow();
  void giveBack(std::unique_ptr<tesseract::TessBaseAPI> api);

  const Options options_;
  std::mutex mu_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;  // guarded by mu_
};

}  // namespace orlume
