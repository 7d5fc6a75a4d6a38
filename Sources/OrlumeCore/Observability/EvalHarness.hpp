// Runs a perception engine over golden samples, one sample after another on the calling thread,
// and scores each output against its expected text: the generic runner over any file-to-text
// transform, and its OCR (PNG frames) and transcription (audio clips) forms. The first error of
// the transform ends the run and is rethrown; there is no report for a partial run. Stateless.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Observability/EvalReport.hpp"
#include "OrlumeCore/Observability/GoldenCorpus.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"

namespace orlume {

class EvalHarness {
 public:
  using Transform = std::function<std::string(const std::filesystem::path& file)>;

  // Each sample's file (resolved under `root`) through `transform`, in list order. An empty list
  // gives an empty report without calling the transform.
  static EvalReport evaluate(const std::string& engineName, const std::vector<GoldenSample>& samples,
                             const EvalThresholds& thresholds, const std::filesystem::path& root,
                             const Transform& transform);

  // Each frame decoded and recognised; the produced text is the lines' texts joined with one
  // space, whatever their confidence. Throws PNGFile::Error::unreadable for a frame that cannot
  // be decoded (a missing file too) and whatever the engine throws.
  static EvalReport evaluateOCR(OCREngine& engine, const std::string& engineName,
                                const std::vector<GoldenSample>& samples, const EvalThresholds& thresholds,
                                const std::filesystem::path& root);

  // Each clip transcribed; the produced text is the utterances' texts joined with one space
  // (empty when nothing was said). The label is the engine's name. Engine errors pass through.
  static EvalReport evaluateTranscription(TranscriptionEngine& engine, const std::vector<GoldenSample>& samples,
                                          const EvalThresholds& thresholds, const std::filesystem::path& root);

  // The OCR transform's decoding step alone.
  static std::shared_ptr<const PixelImage> loadImage(const std::filesystem::path& file);

  EvalHarness() = delete;
};

}  // namespace orlume
