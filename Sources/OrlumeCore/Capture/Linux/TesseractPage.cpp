#include "OrlumeCore/Capture/Linux/TesseractPage.hpp"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "OrlumeCore/Capture/SerialParallelRegions.hpp"

namespace orlume {
namespace {

// Tesseract parallelises each line's network over an OpenMP team, whose spinning workers cost
// several times the processor time of the recognition itself; the reader process reads one page
// at a time, so recognition stays on its one thread. Regions opened while the model loads stay
// there too. Nothing to do when tesseract was built without OpenMP.
void keepRecognitionOnThisThread() {
  using SetMaxActiveLevels = void (*)(int);
  if (auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
}

std::optional<recognitionwire::PixelBox> boxAt(const tesseract::ResultIterator& at, tesseract::PageIteratorLevel level) {
  recognitionwire::PixelBox box;
  if (!at.BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom)) return std::nullopt;
  return box;
}

std::string textAt(const tesseract::ResultIterator& at, tesseract::PageIteratorLevel level) {
  const std::unique_ptr<char[]> raw(at.GetUTF8Text(level));
  return raw ? std::string(raw.get()) : std::string();
}

}  // namespace

TesseractPage::TesseractPage(const std::string& language, const std::optional<std::filesystem::path>& dataPath)
    : api_(std::make_unique<tesseract::TessBaseAPI>()) {
  keepRecognitionOnThisThread();
  // The library prints its own remarks ("Empty page!!", "Detected 12 diacritics") and its image
  // library its own; every failure that matters reaches the daemon as an answer.
  api_->SetVariable("debug_file", "/dev/null");
  setMsgSeverity(L_SEVERITY_NONE);
  const std::string path = dataPath ? dataPath->string() : std::string();
  if (api_->Init(dataPath ? path.c_str() : nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    throw std::runtime_error("text recognition model \"" + language + "\" could not be loaded");
  }
  // Dark regions arrive negated already; a second, inverted reading of every doubtful word would
  // only add cost.
  api_->SetVariable("tessedit_do_invert", "0");
}

TesseractPage::~TesseractPage() { api_->End(); }

recognitionwire::Page TesseractPage::read(const recognitionwire::Request& request) {
  const SerialParallelRegions serialRegions;
  recognitionwire::Page page;
  api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(request.pageSegMode));
  api_->SetImage(request.pixels.data(), request.width, request.height, 1, request.width);
  api_->SetSourceResolution(request.sourceDotsPerInch);
  page.recognised = api_->Recognize(nullptr) == 0;
  if (page.recognised) {
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
      do {
        recognitionwire::Line line{textAt(*it, tesseract::RIL_TEXTLINE), it->Confidence(tesseract::RIL_TEXTLINE),
                                   boxAt(*it, tesseract::RIL_TEXTLINE), {}};
        tesseract::ResultIterator word(*it);
        do {
          recognitionwire::Word found{textAt(word, tesseract::RIL_WORD), word.Confidence(tesseract::RIL_WORD),
                                      boxAt(word, tesseract::RIL_WORD), {}};
          if (request.withSymbols) {
            tesseract::ResultIterator symbol(word);
            do {
              found.symbols.push_back({textAt(symbol, tesseract::RIL_SYMBOL), boxAt(symbol, tesseract::RIL_SYMBOL)});
            } while (!symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) &&
                     symbol.Next(tesseract::RIL_SYMBOL));
          }
          line.words.push_back(std::move(found));
        } while (!word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && word.Next(tesseract::RIL_WORD));
        page.lines.push_back(std::move(line));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
  }
  api_->Clear();
  return page;
}

}  // namespace orlume
