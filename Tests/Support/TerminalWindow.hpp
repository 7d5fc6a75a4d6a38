// An xterm of the test's own on an X display: a given font, size and theme, at a given place,
// showing whatever the test writes to it (through a named pipe that the terminal reads without
// end) and echoing what is typed into it. The cursor is hidden unless the test wants one, so
// that recognition sees only the text. Stopped with the object. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class XvfbServer;

class TerminalWindow {
 public:
  struct Options {
    std::string font = "DejaVu Sans Mono";  // a fontconfig family
    int points = 14;
    bool dark = false;  // light text on a dark background
    int x = 100;        // top-left corner of the window on the screen
    int y = 100;
    int columns = 80;
    int rows = 24;
    std::string title = "Terminal";
    bool cursorShown = false;
    bool cursorBlinks = false;
  };

  // Starts xterm and waits until its window is shown and has the keyboard. Throws
  // std::runtime_error when it does not come up.
  TerminalWindow(const XvfbServer& server, Options options);
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // Writes text (and control sequences) to the terminal's screen.
  void write(std::string_view text) const;
  // Clears the screen and shows `text` from its top-left corner.
  void showPage(std::string_view text) const { write("\033[H\033[2J" + std::string(text)); }
  // Types `text` on the keyboard into the terminal (xdotool), which echoes it.
  void type(const std::string& text) const;
  // The X window id as xdotool prints it.
  const std::string& windowId() const noexcept { return windowId_; }

 private:
  const XvfbServer& server_;
  TemporaryDirectory folder_;
  std::unique_ptr<ChildProcess> terminal_;
  std::string windowId_;
};

}  // namespace orlume::testing
