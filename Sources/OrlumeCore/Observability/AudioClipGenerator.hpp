// Writes the non-speech clips of the evaluation corpus: silence or a pure sine tone as mono
// 16-bit linear PCM (big-endian in AIFF), the container chosen by the file's extension. Samples
// are made as floats in chunks and converted on write by libsndfile. Stateless; any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orlume {

class AudioClipGenerator {
 public:
  class ClipError : public std::runtime_error {
   public:
    enum class Code { bufferAllocFailed, invalidFormat, openFailed, writeFailed };
    ClipError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  static constexpr int64_t chunkFrames = 4096;

  // Both replace any file at `file` and write trunc(seconds × sampleRate) frames (none when that
  // is not positive: a valid clip without audio). The extension names the container: ".aiff" or
  // ".aif", ".wav", ".caf". Throws ClipError: invalidFormat for another extension, a sample rate
  // that is not a whole number from 1 to 768,000 or a length that is not finite; openFailed and
  // writeFailed with libsndfile's reason (what was written stays); bufferAllocFailed.
  static void writeSilence(const std::filesystem::path& file, double seconds, double sampleRate);
  // Sample n is sin(2π × frequency × n ÷ sampleRate) × amplitude, n counted from the clip's start.
  static void writeTone(const std::filesystem::path& file, double seconds, double sampleRate, double frequency,
                        float amplitude);

  AudioClipGenerator() = delete;
};

}  // namespace orlume
