// A virtual X server of a test's own (Xvfb on a free display number, RandR on), optionally with
// the openbox window manager so that EWMH properties (active window, stacking) exist. Both are
// stopped when the object goes, also when the test fails. Not thread-safe: one owner drives it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class XvfbServer {
 public:
  struct Options {
    std::string screen = "1920x1080x24";
    bool windowManager = true;
  };

  // Throws std::runtime_error when Xvfb or the window manager cannot be started.
  XvfbServer();
  explicit XvfbServer(Options options);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The value for DISPLAY, for example ":7".
  const std::string& display() const noexcept { return display_; }
  // This process's PATH and locale, DISPLAY, and HOME inside a private folder.
  ChildProcess::Environment environment() const;
  // Whether a window manager still announces itself on the display (false without one).
  bool windowManagerRunning() const;
  // Runs a program on this display to its end (for example xdotool); returns its exit status.
  int run(std::vector<std::string> arguments) const;

 private:
  TemporaryDirectory folder_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::string display_;
};

}  // namespace orlume::testing
