// The recogniser itself, as the text-reader process runs it: tesseract 5 (LSTM) with one model,
// loaded once, reading one prepared page at a time and giving back everything found on it. The
// daemon never runs it in its own process: a page can cost the recogniser minutes before its
// first word (a picture of fine ink), and only a process can be ended then. Not thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace orlume {

class TesseractPage {
 public:
  // Loads the model "<language>.traineddata" from `dataPath` (absent: the system's tessdata
  // folder). Throws std::runtime_error naming the model when it cannot be loaded.
  TesseractPage(const std::string& language, const std::optional<std::filesystem::path>& dataPath);
  ~TesseractPage();
  TesseractPage(const TesseractPage&) = delete;
  TesseractPage& operator=(const TesseractPage&) = delete;

  // Everything the recogniser finds on the page, line by line in its order; `recognised` false
  // when it reports a failure.
  recognitionwire::Page read(const recognitionwire::Request& request);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace orlume
