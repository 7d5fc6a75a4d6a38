// Text recognition with tesseract 5 (LSTM engine) and its English model. Initialising a
// recogniser loads the model, which is costly, so initialised recognisers are kept and reused:
// each call borrows one for its thread and returns it, so concurrent callers each get their own
// and a worker thread keeps reusing one. Recognition runs on the calling thread alone. Regions
// of light text on dark paper are negated, paper of darker tones (a selected row, a button in the
// accent colour, a dark-theme window) is made white, and small text is enlarged before
// recognition. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/GlyphLine.hpp"
#include "OrlumeCore/Capture/OCREngine.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace orlume {

// What a caller waiting for a recognition on another thread is woken by: the recognition's end,
// and the engine's stop.
struct RecognitionWakeup {
  std::mutex mu;
  std::condition_variable changed;
};

class TesseractOCREngine final : public OCREngine {
 public:
  // How long one call may read before it is cut off. An image that is all fine ink (a dense
  // 1-bit picture, noise) gives the recogniser thousands of word candidates and held the capture
  // cycle for minutes. A frame showing one costs at worst its whole reading cut off, the piece
  // holding the picture cut off again and the rest read: a third of the 15 s the capture cycle
  // gives each of its guarded phases keeps all that within one such budget, far below the 30 s
  // at which the cycle counts as stalled. An ordinary full screen reads in one to three seconds,
  // and one that takes longer is read in pieces, not lost.
  static constexpr std::chrono::milliseconds defaultReadBound{5'000};
  // A reading cut off by its bound goes on until the recogniser's next word, which for a picture
  // of fine ink came after minutes of laying out the page; it goes on at the lowest priority, so
  // only idle time is spent on it. One such picture leaves two (the screen's reading and the
  // picture's piece); beyond this many, readings wait until some have ended rather than pile up.
  static constexpr int defaultMaxLeftRunning = 4;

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
    // Each call (all its tries together) ends with RecognitionCutOff once it has read this long.
    // Above 0.
    std::chrono::milliseconds readBound = defaultReadBound;
    // While this many readings cut off by their bound still run, no reading is begun: each throws
    // RecognitionCutOff (busy) at once. Above 0.
    int maxLeftRunning = defaultMaxLeftRunning;
  };

  class Error : public std::runtime_error {
   public:
    enum class Code { modelUnavailable, recognitionFailed, badImage };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  // Loads nothing yet. Throws std::invalid_argument for a scale outside 0.25 to 4, a negative
  // line height, or a bound or a number of readings left running that is not above 0.
  TesseractOCREngine();
  explicit TesseractOCREngine(Options options);
  ~TesseractOCREngine() override;

  // Throws Error::modelUnavailable when the model cannot be loaded, Error::recognitionFailed
  // when tesseract reports a failure, Error::badImage for an image too large for tesseract, and
  // RecognitionCutOff when the read bound ran out, stop() was called or too many readings cut off
  // before still run.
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

  // Readings in progress end at once, their recognitions left to end at their next word; later
  // ones end at once.
  void stop() override;

  int readingsLeftRunning() const override;

  const Options& options() const noexcept { return options_; }

 private:
  // How a band is read: the usual way (the configured layout and scale), or another.
  struct Way {
    bool sparse = false;      // the sparse-text layout, whatever the configured one
    double enlarged = 1.0;    // on top of the configured scale and the enlargement of small text
    bool allPaperWhite = false;  // negated paper made white whatever its tone
    bool turnedRound = false;  // the prepared tones negated
  };

  // The time bound of one call and the engine's stop, as the recogniser and its caller look at
  // them.
  struct Bound {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;
    std::shared_ptr<const std::atomic<bool>> stopped;  // shared: a reading left running outlives no engine's flag
    std::shared_ptr<std::atomic<int>> leftRunning;
    std::shared_ptr<RecognitionWakeup> wakeup;
    // The rows read, of an image this wide: what the reading takes, and the cut-off's account.
    int64_t width;
    int64_t top;
    int64_t bottom;
    bool over() const;
    // Throws RecognitionCutOff when over().
    void check() const;
  };
  Bound boundFor(const PixelImage& image, int64_t top, int64_t bottom) const;
  // Runs the recogniser's Recognize on `api` under `bound`; gives `api` back with the result when
  // it ended in time, else throws RecognitionCutOff and leaves it to end by itself.
  static std::pair<std::unique_ptr<tesseract::TessBaseAPI>, int> recognizeWithin(
      std::unique_ptr<tesseract::TessBaseAPI> api, const Bound& bound);

  // Recognises the bound's rows of the image and calls `onLine` with the iterator at each line
  // that holds text.
  template <class OnLine>
  void recognizeLines(const PixelImage& image, const Way& way, const Bound& bound, OnLine&& onLine);
  std::vector<OCRLine> linesOf(const PixelImage& image, const Way& way, const Bound& bound);
  std::unique_ptr<tesseract::TessBaseAPI> borrow();
  void giveBack(std::unique_ptr<tesseract::TessBaseAPI> api);

  const Options options_;
  const std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  // Readings given up on that still run; shared with them, as they may outlive the engine.
  const std::shared_ptr<std::atomic<int>> leftRunning_ = std::make_shared<std::atomic<int>>(0);
  const std::shared_ptr<RecognitionWakeup> wakeup_ = std::make_shared<RecognitionWakeup>();
  std::mutex mu_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;  // guarded by mu_
};

}  // namespace orlume
