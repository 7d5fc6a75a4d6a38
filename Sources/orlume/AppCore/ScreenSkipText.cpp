#include "orlume/AppCore/ScreenSkipText.hpp"

namespace orlume::app {

namespace {

std::string since(const ScreenSkip& skip, const WallclockText& times) { return "since " + times.format(skip.sinceNs, "HH:mm"); }

}  // namespace

std::string ScreenSkipText::subtitle(const ScreenSkip& skip, DesktopSession session, const WallclockText& times) {
  return since(skip, times) + " \u00B7 " + skip.why(session);
}

std::string ScreenSkipText::sentence(const ScreenSkip& skip, DesktopSession session, const WallclockText& times) {
  const std::string what = skip.holdsSoundBack() ? "Nothing is recorded " : "The screen isn\u2019t recorded ";
  return what + since(skip, times) + ": " + skip.why(session) + ".";
}

ScreenSkipNote ScreenSkipText::note(const ScreenSkip& skip, DesktopSession session, const WallclockText& times) {
  return {skip.holdsSoundBack() ? everythingTitle : screenTitle, subtitle(skip, session, times)};
}

}  // namespace orlume::app
