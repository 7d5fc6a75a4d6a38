// The daemon's speech recogniser: whisper.cpp behind TranscriptionEngine. Loads its ggml model
// lazily on first use (fetching it first when it is missing and a fetcher was given) and keeps
// it for its lifetime; transcribes a file read as 16 kHz mono float with the library's default
// greedy decoding; turns each recognised segment into an utterance after removing special
// tokens, filler labels and likely hallucinations. Thread-safe: calls are served one at a time
// (guarded by mu_).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"

struct whisper_context;

namespace orlume {

class AudioEnergyProbe;
class ResourceGovernor;

class AuralisTranscriptionEngine final : public TranscriptionEngine {
 public:
  // One segment as the recogniser reports it.
  struct RecognizedSegment {
    std::string text;
    float startSec = 0;
    float endSec = 0;
    float noSpeechProb = 0;
    float avgLogprob = 0;  // over the segment's text tokens; NaN when it has none
  };

  // Fetches the model file into place; throws when it cannot.
  using ModelFetch = std::function<void(const SpeechModel& model, const std::filesystem::path& downloadBase)>;
  // How many threads the next transcription may use (at least 1).
  using ThreadCount = std::function<int()>;

  // `downloadBase` is the models folder; the model file is model.fileIn(downloadBase).
  // Without `fetch` a missing model is an error. Without `threads`, 4.
  AuralisTranscriptionEngine(SpeechModel model, std::filesystem::path downloadBase, ModelFetch fetch = {},
                             ThreadCount threads = {});
  ~AuralisTranscriptionEngine() override;

  // "auralis:" + the model id.
  std::string name() const override { return name_; }
  const SpeechModel& model() const { return model_; }

  // Throws std::runtime_error when the model cannot be fetched or loaded (the next call tries
  // again) or the recogniser fails; AudioReadError when the file cannot be decoded.
  std::vector<TranscriptUtterance> transcribe(const std::filesystem::path& fileURL) override;

  // The filter applied to recognised segments, in order: special tokens removed and the text
  // trimmed; empty text, filler labels and likely hallucinations (judged with the segment's
  // level from `probe`, when there is one) dropped; times rounded to milliseconds, halves away
  // from zero.
  static std::vector<TranscriptUtterance> utterancesFrom(const std::vector<RecognizedSegment>& segments,
                                                         const AudioEnergyProbe* probe);

 private:
  whisper_context* loadedContext();  // requires mu_ held

  const SpeechModel model_;
  const std::filesystem::path downloadBase_;
  const std::string name_;
  const ModelFetch fetch_;
  const ThreadCount threads_;
  std::mutex mu_;
  whisper_context* context_ = nullptr;  // guarded by mu_; absent until the first transcription
};

// Threads for transcription from the governor's last verdict on transcription work: 4 (at most
// the machine's cores) when it proceeds, 1 under throttle or before any verdict.
int governedTranscriptionThreads(ResourceGovernor& governor);

}  // namespace orlume
