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

// Those built with GTK among the named managers, as their subject: "Passwords and Keys and
// Secrets (built with GTK)".
struct Subject {
  std::string who;
  bool plural = false;
};
std::optional<Subject> builtWithGtk() {
  const auto names = blocklist_reach::onTheBusAlways();
  if (names.empty()) return std::nullopt;
  return Subject{blocklist_reach::inProse(names) + " (built with GTK)", names.size() > 1};
}

}  // namespace

std::string BlocklistText::onlyWithTheKeyboard(WindowTeller teller, const std::string& who, bool plural) {
  // On X11 their windows are masked out wherever they show.
  if (teller == WindowTeller::xServer) return {};
  const std::string it = plural ? "they" : "it";
  const std::string them = plural ? "them" : "it";
  // On Wayland no program sees where another's windows lie: the keyboard is all that tells.
  return who + (plural ? " are" : " is") + " kept out only while " + it + (plural ? " have" : " has") +
         " the keyboard, which is all " +
         (teller == WindowTeller::sway ? std::string("sway") : std::string("the accessibility bus")) +
         " tells: shown beside the window you work in, " + it + (plural ? " are" : " is") +
         " recorded with the rest of the screen. Close or minimise " + them + " before you work beside " + them + ".";
}

std::string BlocklistText::builtWithGtkOnlyWithTheKeyboard() {
  const auto gtk = builtWithGtk();
  return gtk ? onlyWithTheKeyboard(WindowTeller::accessibilityBus, gtk->who, gtk->plural) : std::string();
}

std::string BlocklistText::turningItOn() {
  // A program looks at the setting when it starts: the running daemon reads the bus at once,
  // but a program already open joins it only once it is opened again.
  return "Turning it on takes effect within seconds for programs opened after; one already open, a password "
         "manager too, is read once you close and reopen it.";
}

std::string BlocklistText::namedApplications() {
  return blocklist_reach::inProse(PrivacyConfig::defaultBlockedApplicationNames());
}

std::optional<std::string> BlocklistText::blindSpot(const std::optional<ReadinessState>& state, bool daemonRuns) {
  if (!blind(state, daemonRuns)) return std::nullopt;
  if (state->noAccessibilityBus()) {
    return std::string("Password managers are recorded like any other program now: ") + kNoBus + kStartTheBus;
  }
  // A program reads the setting when it starts: one opened before it was turned on stays off the
  // accessibility bus until it is opened again.
  const std::string blindNow = "Password managers are recorded like any other program now: with the desktop\u2019s "
                               "accessibility setting off, Orlume can\u2019t tell which program has the keyboard";
  if (!builtWithGtk()) return blindNow + ". " + kTurnOn;
  return blindNow + " unless it is built with GTK. " + builtWithGtkOnlyWithTheKeyboard() + " " + kTurnOn;
}

std::string BlocklistText::busWithTheSettingOff() {
  const std::string gtk = builtWithGtkOnlyWithTheKeyboard();
  return std::string("Programs built with GTK join it all the same: for them which program each moment shows is "
                     "known.") +
         (gtk.empty() ? std::string() : " " + gtk) +
         " For the others it isn\u2019t known, and a focused password field can\u2019t be detected.";
}

std::string BlocklistText::turnedOn() {
  const std::string always = alwaysTold();
  return "The desktop\u2019s accessibility setting is on. " +
         onlyWithTheKeyboard(WindowTeller::accessibilityBus, "A password manager", false) +
         " One opened before the setting was turned on is recorded until you close and reopen it" +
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
                                 " (built with GTK, they tell it all the same) can be kept out; the others are "
                                 "recorded like any other program now. " +
                                 builtWithGtkOnlyWithTheKeyboard() + " ") +
           kTurnOn;
  }
  const std::string each = " " + onlyWithTheKeyboard(teller, "Each of them", false);
  if (teller == WindowTeller::sway) {
    return listed + ": sway tells which program has the keyboard, whatever the accessibility setting." + each;
  }
  const std::string atOnce = always.empty() ? std::string() : " (" + always + " are kept out at once)";
  if (daemonRuns && state && state->knowsKeyboardProgram == true) {
    return listed + ": the accessibility bus tells which program has the keyboard." + each +
           " One opened before the desktop\u2019s accessibility setting was turned on is recorded even then until it "
           "is reopened" +
           atOnce + ".";
  }
  // The daemon does not say (or does not run): what holds depends on the setting.
  return listed + ": the accessibility bus tells which program has the keyboard only while the desktop\u2019s "
                  "accessibility setting is on" +
         (always.empty() ? std::string() : " (" + always + " tell it whatever the setting)") + "." + each;
}

}  // namespace orlume::app
