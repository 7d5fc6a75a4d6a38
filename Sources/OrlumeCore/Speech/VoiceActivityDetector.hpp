// Whether a whole audio file holds voice at all: the transcription job asks before it spends a
// recogniser on a segment. Implementations may be called from any thread.
#pragma once

#include <filesystem>

namespace orlume {

class VoiceActivityDetector {
 public:
  VoiceActivityDetector() = default;
  virtual ~VoiceActivityDetector() = default;
  VoiceActivityDetector(const VoiceActivityDetector&) = delete;
  VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

  // True when the plaintext file at `fileURL` holds anything loud enough to be voice. Never
  // throws: a file that cannot be read as audio holds no voice.
  virtual bool hasVoice(const std::filesystem::path& fileURL) = 0;
};

}  // namespace orlume
