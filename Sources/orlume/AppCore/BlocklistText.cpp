#include "orlume/AppCore/BlocklistText.hpp"

#include <vector>

#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume::app {

std::string BlocklistText::namedApplications() {
  const std::vector<std::string> names = PrivacyConfig::defaultBlockedApplicationNames();
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::optional<std::string> BlocklistText::blindSpot(const std::optional<ReadinessState>& state, bool daemonRuns) {
  if (!daemonRuns || !state || state->knowsKeyboardProgram.value_or(true)) return std::nullopt;
  // A program reads the setting when it starts: one opened before it was turned on stays off the
  // accessibility bus until it is opened again.
  return "Password managers are recorded like any other program now: with the desktop\u2019s accessibility setting "
         "off, Orlume can\u2019t tell which program has the keyboard. Turn it on \u2014 gsettings set "
         "org.gnome.desktop.interface toolkit-accessibility true, or on GNOME the Screen Reader in Settings \u25b8 "
         "Accessibility \u2014 then close and reopen your password manager.";
}

}  // namespace orlume::app
