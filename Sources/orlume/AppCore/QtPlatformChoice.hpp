// Which of Qt's platforms the app runs on, decided before Qt starts. On a Wayland session it is
// the Wayland one, and the X display is put out of the libraries' reach: XWayland is started
// by the compositor for the first X client, and a tray app that opened X there (Qt itself, or
// the sound client, which reads its settings off the X display whenever DISPLAY is set) would
// start it for nothing. A platform the user names in QT_QPA_PLATFORM stands. Pure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlume::app {

struct QtPlatformChoice {
  // What to ask Qt for; nothing leaves the choice to Qt (and to QT_QPA_PLATFORM).
  std::optional<std::string> platform;
  // The app clears DISPLAY in its own environment before anything reads it: nothing of it
  // needs X, and whatever it would open there goes through XWayland.
  bool clearsXDisplay = false;

  bool operator==(const QtPlatformChoice&) const = default;
};

// `environment` gives a variable's value, or nothing when it is unset.
QtPlatformChoice chooseQtPlatform(const std::function<std::optional<std::string>(std::string_view)>& environment);

}  // namespace orlume::app
