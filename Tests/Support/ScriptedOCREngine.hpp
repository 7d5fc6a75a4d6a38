// A text recogniser for tests: answers with the lines the test set, counts its calls and can be
// made to fail or to have its readings cut off; records the display of each frame it is given. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/OCREngine.hpp"

namespace orlume::testing {

class ScriptedOCREngine final : public OCREngine {
 public:
  explicit ScriptedOCREngine(std::vector<OCRLine> lines = {}) : lines_(std::move(lines)) {}

  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    ++calls;
    std::lock_guard lock(mu_);
    if (failWith_) throw std::runtime_error(*failWith_);
    if (cutOff_) throw RecognitionCutOff(*cutOff_, image.width(), image.height(), std::chrono::seconds(5));
    return lines_;
  }

  std::vector<OCRLine> recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) override {
    {
      std::lock_guard lock(mu_);
      displayIds.push_back(displayId);
    }
    return recognizeText(image);
  }

  void setLines(std::vector<OCRLine> lines) {
    std::lock_guard lock(mu_);
    lines_ = std::move(lines);
  }
  void failWith(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    failWith_ = std::move(message);
  }
  // Every reading is cut off, by its bound or by a stop.
  void cutOff(std::optional<RecognitionCutOff::Cause> cause) {
    std::lock_guard lock(mu_);
    cutOff_ = cause;
  }

  std::atomic<int> calls{0};
  std::vector<std::optional<int64_t>> displayIds;  // of each recognizeFrame call; guarded by mu_

 private:
  std::mutex mu_;
  std::vector<OCRLine> lines_;            // guarded by mu_
  std::optional<std::string> failWith_;  // guarded by mu_
  std::optional<RecognitionCutOff::Cause> cutOff_;  // guarded by mu_
};

}  // namespace orlume::testing
