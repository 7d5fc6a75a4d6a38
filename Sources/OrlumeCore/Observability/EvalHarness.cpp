#include "OrlumeCore/Observability/EvalHarness.hpp"

#include "OrlumeCore/Observability/PNGFile.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

// The texts in order with exactly one space between neighbours, empty texts included.
template <class Items>
std::string joinTexts(const Items& items) {
  std::string joined;
  bool first = true;
  for (const auto& item : items) {
    if (!first) joined += ' ';
    joined += item.text;
    first = false;
  }
  return joined;
}

}  // namespace

EvalReport EvalHarness::evaluate(const std::string& engineName, const std::vector<GoldenSample>& samples,
                                 const EvalThresholds& thresholds, const fs::path& root, const Transform& transform) {
  EvalReport report{.engine = engineName, .results = {}, .thresholds = thresholds};
  for (const GoldenSample& sample : samples) {
    std::string produced = transform(GoldenCorpus::url(sample, root));
    report.results.emplace_back(sample.id, sample.expectedText, std::move(produced));
  }
  return report;
}

EvalReport EvalHarness::evaluateOCR(OCREngine& engine, const std::string& engineName,
                                    const std::vector<GoldenSample>& samples, const EvalThresholds& thresholds,
                                    const fs::path& root) {
  return evaluate(engineName, samples, thresholds, root, [&engine](const fs::path& file) {
    const auto image = loadImage(file);
    return joinTexts(engine.recognizeText(*image));
  });
}

EvalReport EvalHarness::evaluateTranscription(TranscriptionEngine& engine, const std::vector<GoldenSample>& samples,
                                              const EvalThresholds& thresholds, const fs::path& root) {
  return evaluate(engine.name(), samples, thresholds, root, [&engine](const fs::path& file) {
    return joinTexts(engine.transcribe(file));
  });
}

std::shared_ptr<const PixelImage> EvalHarness::loadImage(const fs::path& file) { return PNGFile::read(file); }

}  // namespace orlume
