// The speech-recognition models the daemon knows: whisper.cpp's published ggml files, with the
// size and SHA-1 their publisher lists, where each lives under the models folder and where it is
// fetched from. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct SpeechModel {
  std::string id;        // the variant, e.g. "base.en"
  int64_t sizeBytes = 0;  // the published file's exact size
  std::string sha1;      // lower-case hex of the published file

  // "ggml-<id>.bin"
  std::string fileName() const;
  // "<id>/ggml-<id>.bin": one folder per variant under the models folder.
  std::string relativePath() const;
  std::filesystem::path fileIn(const std::filesystem::path& modelDir) const { return modelDir / relativePath(); }
};

// The model the daemon transcribes with unless told otherwise: the most accurate one whose
// encode and decode of 30 s of speech (4 threads) stays within 0.3 of real time (see
// WhisperRealTimeFactorBenchmark; on a quiet 8-core 2.1 GHz machine base.en took 0.03,
// small.en 0.10 and large-v3-turbo q5_0 0.48).
inline constexpr std::string_view defaultSpeechModelId = "small.en";

// Every known variant, most accurate last.
const std::vector<SpeechModel>& knownSpeechModels();
// Exact, case-sensitive; nothing for an unknown id.
std::optional<SpeechModel> speechModel(std::string_view id);

// Where models are fetched from unless ORLUME_MODEL_BASE_URL says otherwise.
inline constexpr std::string_view defaultModelBaseURL = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
inline constexpr std::string_view modelBaseURLVariable = "ORLUME_MODEL_BASE_URL";

// The base URL from the environment value (absent or empty: the default), without a trailing
// "/". Throws std::invalid_argument for anything but an http:// or https:// URL without spaces
// or control characters.
std::string modelBaseURL(const std::optional<std::string>& environmentValue);
// The model the daemon transcribes with: the default, unless ORLUME_SPEECH_MODEL states another
// as "<id>,<size in bytes>,<SHA-1>" (a model published elsewhere, or a test's own), so that its
// download is still checked against a size and checksum the caller fixed. Throws
// std::invalid_argument for any other non-empty value.
inline constexpr std::string_view speechModelVariable = "ORLUME_SPEECH_MODEL";
SpeechModel speechModelInUse(const std::optional<std::string>& environmentValue);

// base + "/" + the model's file name.
std::string modelURL(const SpeechModel& model, std::string_view baseURL);

}  // namespace orlume
