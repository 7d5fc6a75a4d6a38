// Why the audio of a stored file cannot be had: the file is missing, is sealed with no vault to
// open it, cannot be opened as media, holds no audio stream, or fails part-way through decoding.
// what() is a readable sentence naming the file (never its content). Immutable; may be copied
// between threads.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orlume {

class AudioReadError : public std::runtime_error {
 public:
  enum class Code {
    fileMissing,         // nothing at the path (nor a sealed twin)
    sealedWithoutVault,  // only the sealed ".enc" twin exists and no vault was given
    unreadable,          // the file cannot be opened or its streams cannot be read
    noAudioTrack,        // the file opens but carries no audio stream
    decodeFailed,        // a packet cannot be read or decoded, or the samples cannot be converted
  };

  AudioReadError(Code code, const std::filesystem::path& file, const std::string& cause = {});

  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

}  // namespace orlume
