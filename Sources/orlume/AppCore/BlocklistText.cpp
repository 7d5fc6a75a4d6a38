#include "orlume/AppCore/BlocklistText.hpp"

#include "OrlumeCore/Capture/BlocklistReach.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume::app {

namespace {

constexpr const char* kTurnOn =
    "Turn it on \u2014 gsettings set org.gnome.desktop.interface toolkit-accessibility true, or on GNOME the Screen "
    "Reader in Settings \u25b8 Accessibility \u2014 then close and reopen your password manager.";

// Those of the named managers that join the accessibility bus whatever the setting, in prose.
std::string alwaysTold() { return blocklist_reach::inProse(blocklist_reach::onTheBusAlways()); }

bool blind(const std::optional<ReadinessState>& state, bool daemonRuns) {
  return daemonRuns && state && state->knowsKeyboardProgram == false;
}

// Without the bus no program tells which has the keyboard, GTK's neither: the setting alone
// turns nothing on.
constexpr const char* kNoBus =
    "no accessibility bus runs in this session, so Orlume can\u2019t tell which program has the keyboard, "
    "whatever it is built with.";
constexpr const char* kStartTheBus =
    " Install at-spi2-core so that the bus starts with your session, turn on the desktop\u2019s accessibility "
    "setting \u2014 gsettings set org.gnome.desktop.interface toolkit-accessibility true \u2014 then close and "
    "reopen your password manager.";

// On Wayland no program sees where another's windows lie: the keyboard is all that tells.
constexpr const char* kBesideOthers =
    " On Wayland no program can see the windows of others, so a password manager\u2019s window shown beside the one "
    "you work in is recorded with the rest of the screen: close or minimise it before you work beside it.";

}  // namespace

std::string BlocklistText::namedApplications() {
  return blocklist_reach::inProse(PrivacyConfig::defaultBlockedApplicationNames());
}

std::optional<std::string> BlocklistText::blindSpot(const std::optional<ReadinessState>& state, bool daemonRuns) {
  if (!blind(state, daemonRuns)) return std::nullopt;
  if (state->noAccessibilityBus()) {
    return std::string("Password managers are recorded like any other program now: ") + kNoBus + kStartTheBus;
  }
  const std::string always = alwaysTold();
  // A program reads the setting when it starts: one opened before it was turned on stays off the
  // accessibility bus until it is opened again.
  if (always.empty()) {
    return std::string("Password managers are recorded like any other program now: with the desktop\u2019s "
                       "accessibility setting off, Orlume can\u2019t tell which program has the keyboard. ") +
           kTurnOn;
  }
  return "Password managers are recorded like any other program now, but for " + always +
         ": with the desktop\u2019s accessibility setting off, Orlume can\u2019t tell when another has the keyboard "
         "(programs built with GTK tell it all the same). " +
         kTurnOn;
}

std::string BlocklistText::busWithTheSettingOff() {
  const std::string always = alwaysTold();
  return std::string("Programs built with GTK join it all the same: for them which program each moment shows is "
                     "known") +
         (always.empty() ? std::string(".") : ", and " + always + " are kept out while they have the keyboard.") +
         " For the others it isn\u2019t known, and a focused password field can\u2019t be detected.";
}

std::string BlocklistText::turnedOn() {
  const std::string always = alwaysTold();
  return "The desktop\u2019s accessibility setting is on: a password manager with the keyboard is kept out now. One "
         "opened before it was turned on is recorded until you close and reopen it" +
         (always.empty() ? std::string(".") : " (" + always + " are kept out at once).");
}

std::string BlocklistText::settingsNote(WindowTeller teller, const std::optional<ReadinessState>& state,
                                        bool daemonRuns) {
  const std::string listed = "Password managers on the blocklist (" + namedApplications() + ")";
  if (teller == WindowTeller::xServer) {
    return listed + " are never recorded: their windows are masked out of the screen wherever they show, and the "
                    "screen is skipped while one of them has the keyboard.";
  }
  const std::string always = alwaysTold();
  if (blind(state, daemonRuns) && state->noAccessibilityBus()) {
    return listed + ": none of them is kept out, and they are recorded like any other program now: " + kNoBus +
           kStartTheBus;
  }
  if (blind(state, daemonRuns)) {
    return listed + ": with the desktop\u2019s accessibility setting off, " +
           (always.empty() ? std::string("none of them is kept out: Orlume can\u2019t tell which program has the "
                                         "keyboard. ")
                           : "only " + always +
                                 " (built with GTK, they tell it all the same) are kept out while they have the "
                                 "keyboard; the others are recorded like any other program now. ") +
           kTurnOn;
  }
  if (teller == WindowTeller::sway) {
    return listed + " are not recorded while one of them has the keyboard: sway tells which program has it, "
                    "whatever the accessibility setting." +
           kBesideOthers;
  }
  const std::string atOnce = always.empty() ? std::string() : " (" + always + " are kept out at once)";
  if (daemonRuns && state && state->knowsKeyboardProgram == true) {
    return listed + " are not recorded while one of them has the keyboard, which the accessibility bus tells. One "
                    "opened before the desktop\u2019s accessibility setting was turned on is recorded until it is "
                    "reopened" +
           atOnce + "." + kBesideOthers;
  }
  // The daemon does not say (or does not run): what holds depends on the setting.
  return listed + " are not recorded while one of them has the keyboard, which the accessibility bus tells only "
                  "while the desktop\u2019s accessibility setting is on" +
         (always.empty() ? std::string() : " (" + always + " tell it whatever the setting)") + "." + kBesideOthers;
}

}  // namespace orlume::app
