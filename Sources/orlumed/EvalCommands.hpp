// The offline quality gate of orlumed. "eval-build-corpus [root]" renders the golden corpus
// (text frames, spoken clips, silence and tone clips, the manifest) from the built-in samples;
// "eval [root] [--ocr-only] [--model <id>]" loads it, runs the real engines (OCR, entity
// extraction, episode segmentation, graph derivation, speech recognition) against their
// thresholds, prints one report per modality and ends with one verdict: status 0 only when every
// modality passed. Neither touches the database nor the running daemon. Runs on the calling
// thread, one evaluation after another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Observability/GoldenCorpus.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// The corpus folder unless an argument names another, under the current directory.
inline constexpr std::string_view defaultEvalCorpusFolder = "Eval/corpus";

// Frame and clip settings of the rendered corpus.
inline constexpr int evalFrameWidth = 900;
inline constexpr double evalFontSize = 30;
inline constexpr double evalFramePadding = 32;
inline constexpr double evalClipSeconds = 4;
inline constexpr double evalClipSampleRate = 22'050;
inline constexpr double evalToneFrequency = 220;
inline constexpr float evalToneAmplitude = 0.03f;

// The segmenter of the segmentation evaluation: a 300 s longest pause, 3-moment app runs.
inline constexpr int64_t evalMaxIntraGapNanos = 300'000'000'000;
inline constexpr int64_t evalMinAppRunMoments = 3;

// Engine labels in the reports.
inline constexpr std::string_view evalOCRLabel = "tesseract";
inline constexpr std::string_view evalNERLabel = "nl";
// The same extractor over the labelled corpus of ordinary screen lines, judged per kind.
inline constexpr std::string_view evalNERCorpusLabel = "nl corpus";
// The same extractor over lines whose names are in no word list, remembering across lines.
inline constexpr std::string_view evalNERUnlistedLabel = "nl unlisted";

struct EvalCommandServices {
  std::function<std::unique_ptr<OCREngine>()> makeOCREngine;
  std::function<std::unique_ptr<EnrichmentEngine>()> makeEntityExtractor;
  // The recogniser for the model id, its files in (or fetched into) `modelDir`. Throws
  // std::invalid_argument for an unknown id.
  std::function<std::shared_ptr<TranscriptionEngine>(const std::string& modelId, const std::filesystem::path& modelDir)>
      makeSpeechEngine;
  // Whether the model's file is already in `modelDir` (the daemon's models folder is tried
  // first, so an installed model is used rather than fetched again).
  std::function<bool(const std::string& modelId, const std::filesystem::path& modelDir)> hasSpeechModel;
  std::function<void(std::string_view text, const std::filesystem::path& target)> synthesizeSpeech;
};

// Tesseract, the on-device entity extractor, whisper.cpp fetching its model on first use,
// espeak-ng with sox.
EvalCommandServices systemEvalCommandServices();

int evalBuildCorpus(const CommandArguments& arguments, CommandContext& context);
int evalBuildCorpus(const CommandArguments& arguments, CommandContext& context, const EvalCommandServices& services);

// Exit status 1 on a failed verdict, an unloadable corpus or a modality that cannot run (its
// engine missing); 0 when every report passed. Errors of the OCR evaluation (an unreadable
// frame, a recogniser failure) leave as exceptions.
int runEval(const CommandArguments& arguments, CommandContext& context);
int runEval(const CommandArguments& arguments, CommandContext& context, const EvalCommandServices& services);

// The spoken and then the non-speech samples on one engine; a failing report, or an engine that
// cannot be had, sets `failed` (never clears it).
void runTranscriptionEval(const GoldenCorpus& corpus, const std::filesystem::path& root, const std::string& modelId,
                          bool& failed, CommandContext& context, const EvalCommandServices& services);

}  // namespace orlume::daemon
