// Text recognition with tesseract 5 (LSTM engine) and its English model, read in text-reader
// processes of our own ("orlume-ocr" beside this program): each call borrows one, whose model
// stays loaded between calls, so concurrent callers each get their own. A reading is bounded by
// the work the recogniser does for it (its processor time), never by the wall clock, and one past
// its bound or ended by stop() ends its process at once: nothing is left running. Regions of light
// text on dark paper are negated, paper of darker tones (a selected row, a button in the accent
// colour, a dark-theme window) is made white, and small text is enlarged before recognition, here.
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/GlyphLine.hpp"
#include "OrlumeCore/Capture/OCREngine.hpp"

namespace orlume {

class TextReaderProcess;
namespace recognitionwire {
struct Page;
}

class TesseractOCREngine final : public OCREngine {
 public:
  // How much of the recogniser's work (its processor time) one call may take before it is cut
  // off: the larger of `leastWorkBound` and `workBoundPerMegapixel` for each million pixels of
  // the region read. An image that is all fine ink (a dense 1-bit picture, noise) gives the
  // recogniser thousands of word candidates and costs it minutes. The densest ordinary screens
  // cost it, measured: a full-HD dark terminal of 8 pt text (read enlarged) 5.0 s, bound at
  // 16.6 s; a 2560 x 1440 page of prose 3.4 s, bound at 29.5 s; a 3840 x 2160 screen of UI text
  // 7.5 s, bound at 66 s. The terminal, the costliest per pixel, keeps more than three times its
  // work in hand, for a slower processor than the one measured.
  static constexpr std::chrono::milliseconds defaultLeastWorkBound{6'000};
  static constexpr std::chrono::milliseconds defaultWorkBoundPerMegapixel{8'000};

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
    // Each call (all its tries together) ends with RecognitionCutOff once the recogniser has
    // worked this long for it (see above). Above 0; a bound per megapixel may be 0.
    std::chrono::milliseconds leastWorkBound = defaultLeastWorkBound;
    std::chrono::milliseconds workBoundPerMegapixel = defaultWorkBoundPerMegapixel;
    // The text-reader program; absent: the one beside this program.
    std::optional<std::filesystem::path> readerProgram;
  };

  class Error : public std::runtime_error {
   public:
    enum class Code { modelUnavailable, readerUnavailable, recognitionFailed, badImage };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  // Starts nothing yet. Throws std::invalid_argument for a scale outside 0.25 to 4, a negative
  // line height, a least bound not above 0 or a negative bound per megapixel.
  TesseractOCREngine();
  explicit TesseractOCREngine(Options options);
  ~TesseractOCREngine() override;

  // Throws Error::modelUnavailable when the model cannot be loaded, Error::readerUnavailable
  // when no text reader can be started, Error::recognitionFailed when tesseract reports a failure
  // or its reader ends without an answer (a crash on a strange picture: that reading alone is
  // lost), Error::badImage for an image too large for tesseract, and RecognitionCutOff when the
  // work bound ran out or stop() was called.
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

  // Starts one reader now, so a missing model or reader shows at start-up rather than on the
  // first frame. Throws Error::modelUnavailable or Error::readerUnavailable.
  void warmUp();

  // Readings in progress end at once, their readers with them; later ones end at once.
  void stop() override;

  // The work bound of a call reading `width` × `rows` pixels of a frame.
  std::chrono::nanoseconds workBoundFor(int64_t width, int64_t rows) const;

  const Options& options() const noexcept { return options_; }

 private:
  // How a band is read: the usual way (the configured layout and scale), or another.
  struct Way {
    bool sparse = false;      // the sparse-text layout, whatever the configured one
    double enlarged = 1.0;    // on top of the configured scale and the enlargement of small text
    bool allPaperWhite = false;  // negated paper made white whatever its tone
    bool turnedRound = false;  // the prepared tones negated
  };

  // The work bound of one call and the engine's stop, shared by all the call's tries.
  struct Bound {
    std::chrono::nanoseconds work;
    std::shared_ptr<std::chrono::nanoseconds> used;  // by the call's tries so far
    // The rows read, of an image this wide: what the reading takes, and the cut-off's account.
    int64_t width;
    int64_t top;
    int64_t bottom;
  };
  Bound boundFor(const PixelImage& image, int64_t top, int64_t bottom) const;
  [[noreturn]] void cutOff(const Bound& bound, bool stopped) const;

  // Recognises the bound's rows of the image; the page the reader found, in the pixels of the
  // prepared image whose width and height it returns too.
  struct Found;
  Found recognizePage(const PixelImage& image, const Way& way, const Bound& bound, bool withSymbols);
  std::vector<OCRLine> linesOf(const PixelImage& image, const Way& way, const Bound& bound);
  std::unique_ptr<TextReaderProcess> borrow();
  void giveBack(std::unique_ptr<TextReaderProcess> reader);

  const Options options_;
  std::mutex mu_;
  bool stopped_ = false;  // guarded by mu_
  std::vector<std::unique_ptr<TextReaderProcess>> idle_;  // guarded by mu_
  std::set<TextReaderProcess*> busy_;  // reading now, for stop() to end; guarded by mu_
};

}  // namespace orlume
