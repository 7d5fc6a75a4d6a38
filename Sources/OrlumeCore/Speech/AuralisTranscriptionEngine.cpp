#include "OrlumeCore/Speech/AuralisTranscriptionEngine.hpp"

#include <whisper.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"
#include "OrlumeCore/Speech/TranscriptionQuality.hpp"

namespace orlume {

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultThreads = 4;

// Compared with the lower-cased text.
constexpr std::array<std::string_view, 8> kFillerLabels{
    "[inaudible]", "[blank_audio]", "[silence]", "(silence)", "[music]", "(music)", "[no speech]", "[ silence ]"};

// Every "<|...|>" marker (no "|" inside) removed.
std::string withoutSpecialTokens(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "<|") == 0) {
      const size_t bar = text.find('|', i + 2);
      if (bar != std::string_view::npos && bar + 1 < text.size() && text[bar + 1] == '>') {
        i = bar + 2;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int64_t milliseconds(float seconds) { return std::lround(static_cast<double>(seconds) * 1000.0); }

void quietLibraryLogs() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr); });
}

}  // namespace

AuralisTranscriptionEngine::AuralisTranscriptionEngine(SpeechModel model, fs::path downloadBase, ModelFetch fetch,
                                                       ThreadCount threads)
    : model_(std::move(model)),
      downloadBase_(std::move(downloadBase)),
      name_("auralis:" + model_.id),
      fetch_(std::move(fetch)),
      threads_(std::move(threads)) {
  quietLibraryLogs();
}

AuralisTranscriptionEngine::~AuralisTranscriptionEngine() {
  if (context_) whisper_free(context_);
}

whisper_context* AuralisTranscriptionEngine::loadedContext() {
  if (context_) return context_;
  const fs::path file = model_.fileIn(downloadBase_);
  std::error_code error;
  if (!fs::exists(file, error)) {
    if (!fetch_) throw std::runtime_error("the speech model " + model_.id + " is not at " + file.string());
    fetch_(model_, downloadBase_);
  }
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  context_ = whisper_init_from_file_with_params(file.c_str(), params);
  if (!context_) throw std::runtime_error("the speech model at " + file.string() + " could not be loaded");
  return context_;
}

std::vector<TranscriptUtterance> AuralisTranscriptionEngine::transcribe(const fs::path& fileURL) {
  std::lock_guard lock(mu_);
  whisper_context* context = loadedContext();
  const std::vector<float> samples = AudioFileReader::readMono(fileURL, WHISPER_SAMPLE_RATE);

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = std::max(1, threads_ ? threads_() : kDefaultThreads);
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.print_special = false;
  if (!samples.empty() &&
      whisper_full(context, params, samples.data(), static_cast<int>(samples.size())) != 0) {
    throw std::runtime_error("speech recognition failed on " + fileURL.filename().string());
  }

  std::vector<RecognizedSegment> segments;
  const int count = samples.empty() ? 0 : whisper_full_n_segments(context);
  const whisper_token endOfText = whisper_token_eot(context);
  for (int i = 0; i < count; ++i) {
    RecognizedSegment segment;
    segment.text = whisper_full_get_segment_text(context, i);
    // Time stamps come in hundredths of a second.
    segment.startSec = static_cast<float>(whisper_full_get_segment_t0(context, i)) / 100.0f;
    segment.endSec = static_cast<float>(whisper_full_get_segment_t1(context, i)) / 100.0f;
    segment.noSpeechProb = whisper_full_get_segment_no_speech_prob(context, i);
    double sum = 0;
    int textTokens = 0;
    for (int t = 0; t < whisper_full_n_tokens(context, i); ++t) {
      const whisper_token_data token = whisper_full_get_token_data(context, i, t);
      if (token.id >= endOfText) continue;  // special and time-stamp tokens
      sum += token.plog;
      ++textTokens;
    }
    segment.avgLogprob = textTokens > 0 ? static_cast<float>(sum / textTokens) : std::numeric_limits<float>::quiet_NaN();
    segments.push_back(std::move(segment));
  }
  const std::optional<AudioEnergyProbe> probe = AudioEnergyProbe::load(fileURL);
  return utterancesFrom(segments, probe ? &*probe : nullptr);
}

std::vector<TranscriptUtterance> AuralisTranscriptionEngine::utterancesFrom(
    const std::vector<RecognizedSegment>& segments, const AudioEnergyProbe* probe) {
  std::vector<TranscriptUtterance> utterances;
  for (const RecognizedSegment& segment : segments) {
    const std::string text = trimmed(withoutSpecialTokens(segment.text));
    if (text.empty()) continue;
    const std::string lower = lowered(text);
    if (std::find(kFillerLabels.begin(), kFillerLabels.end(), lower) != kFillerLabels.end()) continue;
    const std::optional<float> level =
        probe ? std::optional<float>(probe->dbFS(segment.startSec, segment.endSec)) : std::nullopt;
    if (TranscriptionQuality::isLikelyHallucination(text, segment.noSpeechProb, segment.avgLogprob, level)) continue;
    utterances.emplace_back(text, milliseconds(segment.startSec), milliseconds(segment.endSec));
  }
  return utterances;
}

int governedTranscriptionThreads(ResourceGovernor& governor) {
  const GovernorSnapshot snapshot = governor.snapshot();
  const auto verdict = snapshot.decisions.find(WorkClass::transcription);
  if (verdict == snapshot.decisions.end() || verdict->second.kind() != Verdict::Kind::proceed) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min<unsigned>(kDefaultThreads, cores));
}

}  // namespace orlume
