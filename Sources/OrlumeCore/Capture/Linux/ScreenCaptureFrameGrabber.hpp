// The X11 frame grabber: one still image of one whole RandR monitor, at the monitor's native
// pixel size, as 32-bit BGRA without the pointer, through MIT-SHM when the server allows it and
// plain GetImage otherwise. It never prompts anyone: an X server that cannot be opened or read is
// the missing screen-recording permission and fails the grab at once. Thread-safe: grabs are
// serialised on the grabber's one connection, which is reopened after it broke.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrlumeCore/Capture/FrameGrabber.hpp"

namespace orlume {

class XcbConnection;
class X11ImageReader;

class GrabError : public std::runtime_error {
 public:
  enum class Code { displayNotFound, screenRecordingDenied };

  static GrabError displayNotFound(uint32_t cgDisplayID);
  static GrabError screenRecordingDenied();

  Code code() const noexcept { return code_; }
  uint32_t displayID() const noexcept { return displayID_; }

 private:
  GrabError(Code code, uint32_t displayID, const std::string& message)
      : std::runtime_error(message), code_(code), displayID_(displayID) {}

  Code code_;
  uint32_t displayID_;
};

class ScreenCaptureFrameGrabber final : public FrameGrabber {
 public:
  using Log = std::function<void(std::string_view)>;

  struct Options {
    std::string displayName{};  // "" = $DISPLAY
    // Whether the screen may be recorded; when empty, whether the X server can be opened and
    // its root window read (on the grabber's own connection). Called from any thread.
    std::function<bool()> screenRecordingGranted{};
    Log log{};  // one line per probed extension and per change of shared-memory use
  };

  ScreenCaptureFrameGrabber();
  explicit ScreenCaptureFrameGrabber(Options options);
  ~ScreenCaptureFrameGrabber() override;

  // The frame of the monitor whose display number is `cgDisplayID` (the atom of its RandR name;
  // ContextProvider::mainDisplayID stands for the primary monitor). A number that matches no
  // monitor takes the primary one, then the first. Throws GrabError (denied, or no monitor at
  // all), X11Error when the server fails the read.
  FramePixels grab(uint32_t cgDisplayID) override;

 private:
  bool connectionUsable();  // needs mu_

  Options options_;
  std::mutex mu_;
  std::unique_ptr<XcbConnection> connection_;  // guarded by mu_
  std::unique_ptr<X11ImageReader> reader_;     // guarded by mu_
  bool loggedSharedMemory_ = false;            // guarded by mu_
};

}  // namespace orlume
