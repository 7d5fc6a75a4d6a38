// What the app says while a running daemon skips the screen (ScreenSkip): one wording for the
// status popover and Settings, in the words of the session the daemon runs in, with the local
// time the skip began. Pure; any thread.
#pragma once

#include <string>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ScreenSkip.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

// The popover's header while the screen is skipped.
struct ScreenSkipNote {
  std::string title;     // "Screen not recorded"; "Not recording" when sound is held back too
  std::string subtitle;  // "since 16:28 · an Orlume window has the focus"
  bool operator==(const ScreenSkipNote&) const = default;
};

struct ScreenSkipText {
  static constexpr const char* screenTitle = "Screen not recorded";
  static constexpr const char* everythingTitle = "Not recording";
  // The title and subtitle together.
  static ScreenSkipNote note(const ScreenSkip& skip, DesktopSession session, const WallclockText& times);
  // "since 16:28 · an Orlume window has the focus": the popover's line under the title.
  static std::string subtitle(const ScreenSkip& skip, DesktopSession session, const WallclockText& times);
  // "The screen isn't recorded since 16:28: an Orlume window has the focus."; "Nothing is
  // recorded since 16:28: a password field has the focus." when sound is held back too.
  static std::string sentence(const ScreenSkip& skip, DesktopSession session, const WallclockText& times);

  ScreenSkipText() = delete;
};

}  // namespace orlume::app
