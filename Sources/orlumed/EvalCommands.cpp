#include "orlumed/EvalCommands.hpp"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Observability/AudioClipGenerator.hpp"
#include "OrlumeCore/Observability/BuiltInEvalCorpus.hpp"
#include "OrlumeCore/Observability/EvalHarness.hpp"
#include "OrlumeCore/Observability/SpokenClipSynthesizer.hpp"
#include "OrlumeCore/Observability/TextFrameRenderer.hpp"
#include "OrlumeCore/Speech/AuralisTranscriptionEngine.hpp"
#include "OrlumeCore/Speech/ModelPrefetch.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

fs::path corpusRoot(const std::optional<std::string>& argument) {
  if (argument) return fs::path(*argument);
  return fs::current_path() / defaultEvalCorpusFolder;
}

std::string knownModelIds() {
  std::string ids;
  for (const SpeechModel& model : knownSpeechModels()) ids += (ids.empty() ? "" : ", ") + model.id;
  return ids;
}

SpeechModel requireModel(const std::string& modelId) {
  const std::optional<SpeechModel> model = speechModel(modelId);
  if (!model) {
    throw std::invalid_argument("unknown speech model \"" + modelId + "\" (known: " + knownModelIds() + ")");
  }
  return *model;
}

struct EvalArguments {
  std::optional<std::string> root;
  bool ocrOnly = false;
  std::string modelId{defaultSpeechModelId};
};

EvalArguments parseEvalArguments(const CommandArguments& arguments) {
  EvalArguments parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--ocr-only") {
      parsed.ocrOnly = true;
    } else if (argument == "--model") {
      // A trailing "--model" without a value leaves the default.
      if (i + 1 < arguments.size()) parsed.modelId = arguments[++i];
    } else if (!parsed.root) {
      parsed.root = argument;
    }
  }
  return parsed;
}

// Prints the report and tells whether it failed.
template <class Report>
bool printed(const Report& report, CommandContext& context) {
  context.out << report.summary() << "\n";
  return !report.passed();
}

// Prints a labelled corpus's report, every kind of which must reach the minimums on its own: the
// header's totals, then one line per kind, then the samples with faults. Tells whether it failed.
bool printedPerKind(const NEREvalReport& report, CommandContext& context) {
  const std::string summary = report.summary();
  const size_t headerEnd = summary.find('\n');
  context.out << summary.substr(0, headerEnd) << "\n" << report.perKindSummary() << "\n";
  if (headerEnd != std::string::npos) context.out << summary.substr(headerEnd + 1) << "\n";
  return !report.passedPerKind();
}


}  // namespace

EvalCommandServices systemEvalCommandServices() {
  return EvalCommandServices{
      .makeOCREngine = [] { return std::make_unique<TesseractOCREngine>(); },
      .makeEntityExtractor = [] { return std::make_unique<NLEnrichmentEngine>(); },
      .makeSpeechEngine =
          [](const std::string& modelId, const fs::path& modelDir) -> std::shared_ptr<TranscriptionEngine> {
        const SpeechModel model = requireModel(modelId);
        auto fetcher = std::make_shared<ModelPrefetch>(model, ModelPrefetch::systemServices());
        return std::make_shared<AuralisTranscriptionEngine>(
            model, modelDir,
            [fetcher](const SpeechModel&, const fs::path& folder) { fetcher->fetchSpeechModel(folder); });
      },
      .hasSpeechModel =
          [](const std::string& modelId, const fs::path& modelDir) {
            const std::optional<SpeechModel> model = speechModel(modelId);
            std::error_code ignored;
            return model && fs::is_regular_file(model->fileIn(modelDir), ignored);
          },
      .synthesizeSpeech = [](std::string_view text, const fs::path& target) { synthesizeSpeech(text, target); }};
}

int evalBuildCorpus(const CommandArguments& arguments, CommandContext& context) {
  return evalBuildCorpus(arguments, context, systemEvalCommandServices());
}

int evalBuildCorpus(const CommandArguments& arguments, CommandContext& context, const EvalCommandServices& services) {
  const fs::path root =
      corpusRoot(arguments.empty() ? std::nullopt : std::optional<std::string>(pathArgument(arguments.front())));
  fs::create_directories(root / "ocr");
  fs::create_directories(root / "audio");
  context.out << "eval-build-corpus: writing to " << root.string() << std::endl;

  for (const auto& [id, text] : BuiltInEvalCorpus::ocr()) {
    TextFrameRenderer::renderPNG(text, root / "ocr" / (id + ".png"), evalFrameWidth, evalFontSize, evalFramePadding);
    context.out << "  ocr/" << id << ".png  \u2190 \"" << text << "\"" << std::endl;
  }
  for (const auto& [id, text] : BuiltInEvalCorpus::audio()) {
    services.synthesizeSpeech(text, root / "audio" / (id + ".aiff"));
    context.out << "  audio/" << id << ".aiff  \u2190 \"" << text << "\"" << std::endl;
  }
  for (const auto& [id, kind] : BuiltInEvalCorpus::audioRejection()) {
    const fs::path clip = root / "audio" / (id + ".aiff");
    if (kind == BuiltInEvalCorpus::RejectionKind::tone) {
      AudioClipGenerator::writeTone(clip, evalClipSeconds, evalClipSampleRate, evalToneFrequency, evalToneAmplitude);
    } else {
      AudioClipGenerator::writeSilence(clip, evalClipSeconds, evalClipSampleRate);
    }
    context.out << "  audio/" << id << ".aiff  \u2190 (non-speech " << BuiltInEvalCorpus::toString(kind)
                << " \u2014 expect empty)" << std::endl;
  }
  const GoldenCorpus manifest = BuiltInEvalCorpus::manifest();
  manifest.write(root);
  context.out << "eval-build-corpus: wrote " << GoldenCorpus::manifestName << " (" << manifest.ocr.size() << " ocr, "
              << manifest.audio.size() << " audio, " << manifest.audioRejection.size() << " rejection)\n";
  return exitSuccess;
}

int runEval(const CommandArguments& arguments, CommandContext& context) {
  return runEval(arguments, context, systemEvalCommandServices());
}

int runEval(const CommandArguments& arguments, CommandContext& context, const EvalCommandServices& services) {
  const EvalArguments parsed = parseEvalArguments(arguments);
  const fs::path root = corpusRoot(parsed.root);
  GoldenCorpus corpus;
  try {
    corpus = GoldenCorpus::load(root);
  } catch (const std::exception& error) {
    context.err << "eval: cannot load corpus at " << root.string() << " \u2014 " << error.what() << "\n"
                << "(run `orlumed eval-build-corpus` first)\n";
    return exitFailure;
  }

  const std::unique_ptr<OCREngine> ocrEngine = services.makeOCREngine();
  bool failed = printed(EvalHarness::evaluateOCR(*ocrEngine, std::string(evalOCRLabel), corpus.ocr,
                                                 BuiltInEvalCorpus::ocrThresholds, root),
                        context);
  context.out.flush();

  const std::unique_ptr<EnrichmentEngine> extractor = services.makeEntityExtractor();
  failed |= printed(NEREvalReport(std::string(evalNERLabel), BuiltInEvalCorpus::entities(), BuiltInEvalCorpus::nerThresholds,
                                  [&extractor](std::string_view text) { return extractor->extract(text); }),
                    context);
  failed |= printedPerKind(NEREvalReport(std::string(evalNERCorpusLabel), BuiltInEvalCorpus::entityCorpus(),
                                         BuiltInEvalCorpus::nerCorpusThresholds,
                                         [&extractor](std::string_view text) { return extractor->extract(text); }),
                           context);
  // Names in no word list, over a day's lines in order: what earlier lines found is known later,
  // as the stored entities are to enrichment.
  failed |= printedPerKind(
      NEREvalReport(std::string(evalNERUnlistedLabel), BuiltInEvalCorpus::unlistedNameCorpus(),
                    BuiltInEvalCorpus::nerCorpusThresholds,
                    NEREvalReport::remembering([&extractor](std::string_view text, const KnownNameKind& known) {
                      return extractor->extract(text, known);
                    })),
      context);
  context.out.flush();
  const EpisodeSegmenter segmenter(
      EpisodeSegmenter::Config{.maxIntraGapNanos = evalMaxIntraGapNanos, .minAppRunMoments = evalMinAppRunMoments});
  failed |= printed(SegmentationEvalReport::run(BuiltInEvalCorpus::segmentation(), BuiltInEvalCorpus::segmentationThresholds,
                                                segmenter),
                    context);
  failed |= printed(KGEvalReport::run(BuiltInEvalCorpus::knowledgeGraph(), BuiltInEvalCorpus::kgThresholds,
                                      KnowledgeGraphBuilder()),
                    context);

  if (parsed.ocrOnly) {
    context.out << "eval: --ocr-only \u2192 skipping transcription\n";
  } else {
    runTranscriptionEval(corpus, root, parsed.modelId, failed, context, services);
  }

  context.out.flush();
  if (failed) {
    context.err << "eval: FAIL \u2014 at least one modality regressed past threshold\n";
    return exitFailure;
  }
  context.out << "eval: PASS \u2705 \u2014 all modalities within threshold\n";
  return exitSuccess;
}

void runTranscriptionEval(const GoldenCorpus& corpus, const fs::path& root, const std::string& modelId, bool& failed,
                          CommandContext& context, const EvalCommandServices& services) {
  // A model the daemon already installed is used where it lies; otherwise it is fetched into
  // the corpus's own models folder, which later runs reuse.
  fs::path modelDir = root / "models";
  try {
    const fs::path installed = resolveModelDir({}, context.directories());
    if (services.hasSpeechModel(modelId, installed)) modelDir = installed;
  } catch (const std::exception&) {
    // No default data folder: the corpus's own folder serves.
  }
  const auto unavailable = [&](const std::string& reason) {
    context.out.flush();
    context.err << "eval: transcription unavailable \u2014 " << reason << " (a failure, not a pass)\n";
    failed = true;
  };

  std::shared_ptr<TranscriptionEngine> engine;
  try {
    engine = services.makeSpeechEngine(modelId, modelDir);
  } catch (const std::exception& error) {
    unavailable(error.what());
    return;
  }
  context.out << "eval: transcribing " << corpus.audio.size() << " clip(s) with " << engine->name()
              << " (first run downloads weights)\u2026" << std::endl;
  try {
    failed |= printed(
        EvalHarness::evaluateTranscription(*engine, corpus.audio, BuiltInEvalCorpus::transcriptionThresholds, root),
        context);
    if (corpus.audioRejection.empty()) return;
    context.out << "eval: silence-rejection \u2014 " << corpus.audioRejection.size()
                << " non-speech clip(s) must transcribe to empty\u2026" << std::endl;
    failed |= printed(
        EvalHarness::evaluateTranscription(*engine, corpus.audioRejection, BuiltInEvalCorpus::rejectionThresholds, root),
        context);
  } catch (const std::exception& error) {
    unavailable(error.what());
  }
}

}  // namespace orlume::daemon
