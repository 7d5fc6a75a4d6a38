// The one error type of the video codec layer (encoding chunk files, reading them back). Each
// case names the step that failed; what() is the codec library's own description of the cause.
// Immutable; may be copied between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace orlume {

class VideoCodecError : public std::runtime_error {
 public:
  enum class Code {
    cannotCreateFile,    // the container or its file could not be created
    cannotAddInput,      // the encoder or the video track could not be set up
    cannotStartWriting,  // the file header could not be written
    pixelBuffer,         // the frame could not be converted into the encoder's picture
    appendFailed,        // the encoder or the container refused the frame
    finishFailed,        // the file could not be completed
    unreadable,          // a chunk file could not be opened or decoded
  };

  VideoCodecError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}

  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

}  // namespace orlume
