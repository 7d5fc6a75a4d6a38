// The one error type of the raw X11 helpers. Every helper in Capture/Linux that talks to the X
// server throws it (and nothing else) when a request cannot be answered; the case says what to
// do about it: `displayUnavailable` means no screen can be read at all.
#pragma once

#include <stdexcept>
#include <string>

namespace orlume {

class X11Error : public std::runtime_error {
 public:
  enum class Code {
    displayUnavailable,  // no X server, refused, or the connection broke
    requestFailed,       // the server answered a request with an error
    unsupportedFormat,   // a pixel layout we cannot turn into BGRA
    sharedMemory,        // the shared pixel segment could not be made or attached
  };

  X11Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

}  // namespace orlume
