// Every surface that speaks of the blocklist, of window titles and of sound, for each kind of
// session and each state the running daemon reports: X11, GNOME with the accessibility bus
// answering and its setting off, with the setting on, and with no accessibility bus at all, sway
// with its screen shared and without. Each says what is true on that session now.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/BlocklistReach.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "orlume/AppCore/BlocklistText.hpp"
#include "orlume/AppCore/CaptureNotice.hpp"
#include "orlume/AppCore/SetupFixes.hpp"
#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/SettingsModel.hpp"
#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/AppCore/SoundText.hpp"
#include "orlume/AppCore/TrustStatusText.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"

namespace orlume::app {
namespace {

using testing::runningValues;

enum class Kind { x11, x11NoBus, gnomeOff, gnomeOn, gnomeNoBus, sway, swayNoBus, swayNoCast };

const char* name(Kind kind) {
  switch (kind) {
    case Kind::x11: return "X11";
    case Kind::x11NoBus: return "X11, no accessibility bus";
    case Kind::swayNoBus: return "sway, no accessibility bus";
    case Kind::gnomeOff: return "GNOME, accessibility off";
    case Kind::gnomeOn: return "GNOME, accessibility on";
    case Kind::gnomeNoBus: return "GNOME, no accessibility bus";
    case Kind::sway: return "sway";
    case Kind::swayNoCast: return "sway, no screen cast";
  }
  return "?";
}

// The values the onboarding model publishes for a running daemon on this kind of session, with
// the accessibility bus reading no program but where it is on; the bus answers but where there
// is none.
OnboardingValues valuesOf(Kind kind) {
  OnboardingValues values = runningValues();
  ReadinessState& state = *values.state;
  state.permissions.accessibility = PermissionState::denied;
  state.knowsKeyboardProgram = true;
  state.accessibilityBusAnswers = true;
  switch (kind) {
    case Kind::x11: values.session = DesktopSession::x11; values.sway = false; break;
    case Kind::x11NoBus:
      values.session = DesktopSession::x11;
      values.sway = false;
      state.accessibilityBusAnswers = false;
      break;
    case Kind::swayNoBus:
      values.session = DesktopSession::wayland;
      values.sway = true;
      state.accessibilityBusAnswers = false;
      break;
    case Kind::gnomeOff:
      values.session = DesktopSession::wayland;
      values.sway = false;
      state.knowsKeyboardProgram = false;
      break;
    case Kind::gnomeNoBus:
      values.session = DesktopSession::wayland;
      values.sway = false;
      state.knowsKeyboardProgram = false;
      state.accessibilityBusAnswers = false;
      break;
    case Kind::gnomeOn:
      values.session = DesktopSession::wayland;
      values.sway = false;
      state.permissions.accessibility = PermissionState::granted;
      break;
    case Kind::sway: values.session = DesktopSession::wayland; values.sway = true; break;
    case Kind::swayNoCast:
      values.session = DesktopSession::wayland;
      values.sway = true;
      state.permissions.screenRecording = PermissionState::notDetermined;
      state.captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable,
                                            "the desktop portal could not start a screen cast", 0, 30};
      break;
  }
  state.bootPermissions = state.permissions;
  return values;
}

enum class Surface {
  settingsNote,
  settingsAccessibilityRow,
  accessibilityPage,
  accessibilityHint,
  donePage,
  donePageUnfinished,
  popoverBlocklistNote,
  popoverAfterTurningOn,
  settingsNoteServiceDown,
  notice,
  daemonStartLine,
  readinessLine,
  daemonBlocklistLine,
};

const char* name(Surface surface) {
  switch (surface) {
    case Surface::settingsNote: return "Settings' blocklist note";
    case Surface::settingsAccessibilityRow: return "Settings' accessibility row";
    case Surface::accessibilityPage: return "setup's accessibility page";
    case Surface::accessibilityHint: return "setup's accessibility hint";
    case Surface::donePage: return "setup's last page";
    case Surface::donePageUnfinished: return "setup's last page, unfinished";
    case Surface::readinessLine: return "readiness' accessibility line";
    case Surface::daemonBlocklistLine: return "the daemon's blocklist line";
    case Surface::popoverBlocklistNote: return "the popover's blocklist note";
    case Surface::popoverAfterTurningOn: return "the popover's note once the setting was turned on";
    case Surface::settingsNoteServiceDown: return "Settings' blocklist note, the service down";
    case Surface::notice: return "the first notice";
    case Surface::daemonStartLine: return "the daemon's start line";
  }
  return "?";
}

std::string words(const OnboardingValues& values, Surface surface) {
  switch (surface) {
    case Surface::settingsNote: return BlocklistText::settingsNote(values.teller(), values.state, true);
    case Surface::settingsAccessibilityRow: {
      // As the Settings model builds it: its rows come from these same values.
      testing::FakeOnboardingWorld world;
      world.session = values.session;
      world.windowTeller = values.teller();
      world.service = DaemonLifecycle::Status::enabled;
      world.readiness = *values.state;
      world.readiness->writtenAtNs = world.now;
      auto model = world.makeModel();
      auto settings = SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
      model->refresh();
      world.executor->drain();
      for (const SetupRow& row : settings->setupRows()) {
        if (row.title == "Accessibility bus") return row.chip.text + " | " + row.detail;
      }
      return "no row";
    }
    case Surface::accessibilityPage: {
      const SetupPage page = SetupPages::page(SetupStep::accessibility, values);
      return page.body + " | " + (page.chip ? page.chip->text : "");
    }
    case Surface::accessibilityHint:
      return callToAction(SetupStep::accessibility, values).hint.value_or("no hint");
    case Surface::donePage: {
      const SetupPage page = SetupPages::page(SetupStep::done, values);
      return page.title + " | " + page.body + " | " + (page.chip ? page.chip->text : "");
    }
    case Surface::donePageUnfinished: {
      // The share dialog was cancelled: setup is not finished, and the page lists what is not working.
      OnboardingValues unfinished = values;
      unfinished.state->permissions.screenRecording = PermissionState::notDetermined;
      unfinished.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable,
                                                        "the share dialog was cancelled", 0, 30};
      const SetupPage page = SetupPages::page(SetupStep::done, unfinished);
      return page.title + " | " + page.body;
    }
    case Surface::popoverBlocklistNote: return BlocklistText::blindSpot(values.state, true).value_or("nothing");
    // The popover says it only where the setting is read: a desktop other than sway.
    case Surface::popoverAfterTurningOn:
      return values.teller() == WindowTeller::accessibilityBus ? BlocklistText::turnedOn() : "nothing";
    case Surface::settingsNoteServiceDown: return BlocklistText::settingsNote(values.teller(), values.state, false);
    case Surface::notice: {
      CaptureNotice::Facts facts{.read = true, .serviceRunning = true, .setupNeeded = false, .trayShown = false};
      facts.blocklistNote = BlocklistText::blindSpot(values.state, true);
      return CaptureNotice::body({.tray = false, .hotKey = std::nullopt}, facts);
    }
    case Surface::daemonStartLine: {
      // As the daemon asks the bus at its start: no answer, or the desktop's setting.
      std::optional<bool> settingOn;
      if (!values.state->noAccessibilityBus()) {
        settingOn = values.state->permissions.accessibility == PermissionState::granted;
      }
      return desktopSessionLine(values.teller(), settingOn);
    }
    case Surface::readinessLine: {
      // As the daemon's permissions line, `orlumed readiness` and `orlumed preflight` say it.
      Readiness readiness;
      readiness.permissions = PermissionPreflight{values.state->permissions.screenRecording,
                                                  values.state->permissions.accessibility,
                                                  values.state->permissions.microphone};
      readiness.session = values.session;
      readiness.sway = values.sway;
      readiness.accessibilityBusAnswers = values.state->accessibilityBusAnswers;
      return readiness.permissionLines()[1];
    }
    case Surface::daemonBlocklistLine:
      return values.state->knowsKeyboardProgram == false
                 ? blocklist_reach::logLine(false, values.state->accessibilityBusAnswers.value_or(true))
                 : "nothing";
  }
  return {};
}

std::string words(Kind kind, Surface surface) { return words(valuesOf(kind), surface); }

struct Row {
  Kind kind;
  Surface surface;
  std::vector<std::string> says;
  std::vector<std::string> never;
};

// What each surface says of the blocklist and the windows, per session kind.
TEST(SurfaceWordsTest, EachSurfaceSaysWhatTellsTheWindowsAndWhatTheBlocklistHoldsOnItsSession) {
  const std::string gtk = "Passwords and Keys and Secrets";
  const Row rows[] = {
      {Kind::x11, Surface::settingsNote, {"are never recorded: their windows are masked out"}, {"accessibility setting"}},
      {Kind::gnomeOff,
       Surface::settingsNote,
       {"with the desktop\u2019s accessibility setting off, only " + gtk + " (built with GTK",
        "the others are recorded like any other program now", "toolkit-accessibility true",
        "close and reopen your password manager"},
       {"): Password managers", "sway"}},
      {Kind::gnomeOn,
       Surface::settingsNote,
       {"the accessibility bus tells which program has the keyboard",
        "One opened before the desktop\u2019s accessibility setting was turned on is recorded even then until it is "
        "reopened (" +
            gtk + " are kept out at once)"},
       {"like any other program", "sway"}},
      {Kind::sway,
       Surface::settingsNote,
       {"sway tells which program has the keyboard, whatever the accessibility setting", "Close or minimise it"},
       {"accessibility bus tells", "like any other program"}},
      {Kind::swayNoCast,
       Surface::settingsNote,
       {"sway tells which program has the keyboard"},
       {"accessibility bus tells", "like any other program"}},

      {Kind::x11,
       Surface::settingsAccessibilityRow,
       {"Off \u2014 optional on X11", "window titles come from the X server"},
       {"isn\u2019t known"}},
      {Kind::gnomeOff,
       Surface::settingsAccessibilityRow,
       {"Off \u2014 only programs built with GTK are read |",
        "Programs built with GTK join it all the same: for them which program each moment shows is known. " + gtk +
            " (built with GTK) are kept out only while they have the keyboard",
        "For the others it isn\u2019t known", "one already open, a password manager too, is read once you close and "
        "reopen it"},
       {"optional on", "No program can be read", "no program is read", "sway"}},
      {Kind::gnomeOn, Surface::settingsAccessibilityRow, {"Available"}, {"Off"}},
      {Kind::sway,
       Surface::settingsAccessibilityRow,
       {"Off \u2014 optional on sway", "window titles come from sway"},
       {"isn\u2019t known", "X server"}},

      {Kind::x11, Surface::accessibilityPage, {"Optional on X11", "window titles come from the X server"}, {"sway"}},
      {Kind::gnomeOff,
       Surface::accessibilityPage,
       {"which program each moment shows is known only for programs built with GTK"},
       {"sway", "is not known"}},
      {Kind::sway,
       Surface::accessibilityPage,
       {"Optional on sway", "sway itself tells which window is in front and its title"},
       {"is not known", "X server"}},

      {Kind::x11, Surface::accessibilityHint, {"window titles come from the X server"}, {"excluded program"}},
      {Kind::gnomeOff,
       Surface::accessibilityHint,
       {"Programs built with GTK join the bus whatever the desktop\u2019s setting; for the others what is lost",
        "an excluded program is recorded like any other"},
       {"sway"}},
      {Kind::gnomeOn, Surface::accessibilityHint, {"no hint"}, {}},
      {Kind::sway,
       Surface::accessibilityHint,
       {"window titles come from sway", "that a password field has focus"},
       {"excluded program", "X server", "which window is in front"}},

      {Kind::x11,
       Surface::donePage,
       {"window titles come from the X server", "Capturing \u00B7 accessibility setting off"},
       {"sway", "no accessibility bus"}},
      {Kind::gnomeOff,
       Surface::donePage,
       {"which program and window each moment shows isn\u2019t known but for programs built with GTK, so excluded "
        "programs are recorded like any other (those built with GTK while they don\u2019t have the keyboard)",
        "a password manager too, is read once you close and reopen it"},
       {"sway"}},
      {Kind::gnomeOn, Surface::donePage, {"Orlume is capturing"}, {"Without the accessibility bus"}},
      {Kind::sway,
       Surface::donePage,
       {"Orlume is capturing", "window titles come from sway and their words from text recognition"},
       {"excluded programs are recorded", "isn\u2019t known", "X server"}},
      {Kind::swayNoCast,
       Surface::donePage,
       {"Setup isn\u2019t finished yet", "the accessibility bus is off (window titles come from sway"},
       {"Window titles aren\u2019t read", "Orlume is capturing"}},

      {Kind::x11, Surface::popoverBlocklistNote, {"nothing"}, {}},
      {Kind::gnomeOff,
       Surface::popoverBlocklistNote,
       {"Password managers are recorded like any other program now: with the desktop\u2019s accessibility setting "
        "off, Orlume can\u2019t tell which program has the keyboard unless it is built with GTK. " +
            gtk + " (built with GTK) are kept out only while they have the keyboard",
        "toolkit-accessibility true"},
       {"but for"}},
      {Kind::gnomeOn, Surface::popoverBlocklistNote, {"nothing"}, {}},
      {Kind::sway, Surface::popoverBlocklistNote, {"nothing"}, {}},

      {Kind::x11, Surface::notice, {"What you see and hear is kept"}, {"Password managers", "What you say"}},
      {Kind::gnomeOff,
       Surface::notice,
       {gtk + " (built with GTK) are kept out only while they have the keyboard", "reopen your password manager"},
       {"but for"}},
      {Kind::gnomeOn, Surface::notice, {"What you see and hear is kept"}, {"Password managers", "What you say"}},
      {Kind::sway, Surface::notice, {"What you see and hear is kept"}, {"Password managers", "What you say"}},

      {Kind::x11, Surface::daemonStartLine, {"windows and idle time through the X server"}, {"Wayland"}},
      {Kind::gnomeOff,
       Surface::daemonStartLine,
       {"windows through the accessibility bus for programs built with GTK only"},
       {"sway", "not known"}},
      {Kind::gnomeOn, Surface::daemonStartLine, {"windows through the accessibility bus,"}, {"sway", "GTK only"}},
      {Kind::gnomeNoBus,
       Surface::daemonStartLine,
       {"which window is shown is not known: no accessibility bus answers in this session"},
       {"sway", "windows through the accessibility bus"}},
      {Kind::sway, Surface::daemonStartLine, {"windows through sway"}, {"accessibility bus"}},
      {Kind::swayNoCast, Surface::daemonStartLine, {"windows through sway"}, {"accessibility bus"}},

      // The page's chip beside its body.
      {Kind::gnomeOff, Surface::accessibilityPage, {"| Off \u2014 capture goes on without it"}, {"No accessibility bus"}},

      // The share dialog cancelled: what the last page lists as not working.
      {Kind::x11,
       Surface::donePageUnfinished,
       {"Programs\u2019 own text isn\u2019t read: the accessibility bus is off (window titles come from the X server"},
       {"Window titles aren\u2019t read", "GTK"}},
      {Kind::gnomeOff,
       Surface::donePageUnfinished,
       {"Setup isn\u2019t finished yet",
        "Window titles aren\u2019t read but for programs built with GTK: the desktop\u2019s accessibility setting is "
        "off."},
       {"no accessibility bus", "the accessibility bus is off"}},
      {Kind::gnomeOn, Surface::donePageUnfinished, {"Setup isn\u2019t finished yet"}, {"Window titles", "accessibility"}},
      {Kind::sway,
       Surface::donePageUnfinished,
       {"the accessibility bus is off (window titles come from sway"},
       {"Window titles aren\u2019t read", "GTK"}},

      {Kind::x11,
       Surface::readinessLine,
       {"\u26A0 accessibility: off \u2014 no program you work in is read over it (optional on X11: window titles come "
        "from the X server"},
       {"GTK"}},
      {Kind::gnomeOff,
       Surface::readinessLine,
       {"off \u2014 no program you work in is read over it",
        "which program each moment shows is known only for programs built with GTK, which join it whatever the "
        "desktop\u2019s setting)"},
       {"no accessibility bus", "not known"}},
      {Kind::gnomeOn, Surface::readinessLine, {"\u2713 accessibility: granted"}, {"off", "GTK"}},
      {Kind::sway, Surface::readinessLine, {"(optional on sway: window titles come from sway"}, {"GTK"}},

      {Kind::x11, Surface::daemonBlocklistLine, {"nothing"}, {}},
      {Kind::gnomeOff,
       Surface::daemonBlocklistLine,
       {"password managers other than " + gtk + " (built with GTK, kept out all the same) are recorded"},
       {"no accessibility bus"}},
      {Kind::gnomeOn, Surface::daemonBlocklistLine, {"nothing"}, {}},
      {Kind::sway, Surface::daemonBlocklistLine, {"nothing"}, {}},

      // No accessibility bus at all: nothing is read over it, GTK's programs neither, so no
      // password manager is kept out, and turning the setting on alone changes nothing.
      {Kind::gnomeNoBus,
       Surface::settingsNote,
       {"none of them is kept out, and they are recorded like any other program now",
        "no accessibility bus runs in this session", "Install at-spi2-core", "close and reopen your password manager"},
       {"GTK", gtk, "only", "sway"}},
      {Kind::gnomeNoBus,
       Surface::settingsAccessibilityRow,
       {"No accessibility bus \u2014 capture goes on without it |", "whatever it is built with",
        "no password manager is kept out", "Install at-spi2-core"},
       {"GTK", gtk, "Off \u2014", "Turning it on takes effect"}},
      {Kind::gnomeNoBus,
       Surface::accessibilityPage,
       {"No accessibility bus runs in this session, so which program each moment shows isn\u2019t known for any "
        "program",
        "| No accessibility bus \u2014 capture goes on without it"},
       {"GTK", "sway"}},
      {Kind::gnomeNoBus,
       Surface::accessibilityHint,
       {"No accessibility bus (AT-SPI) runs in this session, and on Wayland it is how Orlume knows which window",
        "isn\u2019t known for any program", "an excluded program is recorded like any other", "Install at-spi2-core"},
       {"GTK", "sway", "No program can be read over"}},
      {Kind::gnomeNoBus,
       Surface::donePage,
       {"Orlume is capturing", "No accessibility bus runs in this session",
        "isn\u2019t known for any program, so excluded programs are recorded like any other",
        "Capturing \u00B7 no accessibility bus"},
       {"GTK", "accessibility setting off", "Turn it on any time"}},
      {Kind::gnomeNoBus,
       Surface::donePageUnfinished,
       {"Setup isn\u2019t finished yet",
        "Window titles aren\u2019t read: no accessibility bus runs in this session, so which program each moment "
        "shows isn\u2019t known for any program."},
       {"GTK", "the accessibility bus is off", "setting is off"}},
      {Kind::gnomeNoBus,
       Surface::popoverBlocklistNote,
       {"Password managers are recorded like any other program now: no accessibility bus runs in this session",
        "Install at-spi2-core"},
       {"GTK", gtk, "but for"}},
      {Kind::gnomeNoBus,
       Surface::notice,
       {"Password managers are recorded like any other program now: no accessibility bus runs in this session"},
       {"GTK", gtk}},
      {Kind::gnomeNoBus,
       Surface::readinessLine,
       {"\u26A0 accessibility: off \u2014 no accessibility bus answers in this session (optional: the words on screen "
        "come from text recognition; which program each moment shows is not known)"},
       {"GTK", "no program you work in"}},
      {Kind::gnomeNoBus,
       Surface::daemonBlocklistLine,
       {"no accessibility bus answers in this session \u2014 every password manager is recorded like any other "
        "program"},
       {"GTK", gtk}},

      // Where the X server or sway names the windows, a session without the bus misses only what
      // programs tell over it; what comes first is the bus, not its setting.
      {Kind::x11NoBus,
       Surface::settingsAccessibilityRow,
       {"Off \u2014 optional on X11 | No accessibility bus runs in this session, so no program can be read over it: "
        "window titles come from the X server",
        "Install at-spi2-core"},
       {"Turning it on takes effect", "GTK"}},
      {Kind::swayNoBus,
       Surface::settingsAccessibilityRow,
       {"Off \u2014 optional on sway | No accessibility bus runs in this session", "window titles come from sway",
        "Install at-spi2-core"},
       {"Turning it on takes effect", "GTK", "X server"}},
      {Kind::x11NoBus,
       Surface::accessibilityHint,
       {"No accessibility bus (AT-SPI) runs in this session. Orlume records without it: window titles come from the X "
        "server",
        "Install at-spi2-core"},
       {"GTK", "excluded program", "No program can be read"}},
      {Kind::swayNoBus,
       Surface::accessibilityHint,
       {"No accessibility bus (AT-SPI) runs in this session. Orlume records without it: window titles come from sway",
        "Install at-spi2-core"},
       {"GTK", "excluded program", "X server"}},
      {Kind::x11NoBus,
       Surface::donePage,
       {"window titles come from the X server", "Capturing \u00B7 no accessibility bus"},
       {"accessibility setting off", "GTK"}},
      {Kind::swayNoBus, Surface::donePage, {"Capturing \u00B7 no accessibility bus"}, {"accessibility setting off", "GTK"}},
      {Kind::x11NoBus, Surface::readinessLine, {"(optional on X11: window titles come from the X server"}, {"GTK"}},
      {Kind::swayNoBus, Surface::readinessLine, {"(optional on sway: window titles come from sway"}, {"GTK"}},
      {Kind::x11NoBus, Surface::daemonBlocklistLine, {"nothing"}, {}},
      {Kind::swayNoBus, Surface::daemonBlocklistLine, {"nothing"}, {}},
      {Kind::x11NoBus, Surface::popoverBlocklistNote, {"nothing"}, {}},
      {Kind::swayNoBus, Surface::settingsNote, {"sway tells which program has the keyboard"}, {"like any other program"}},
  };
  for (const Row& row : rows) {
    const std::string text = words(row.kind, row.surface);
    for (const std::string& said : row.says) {
      EXPECT_NE(text.find(said), std::string::npos) << name(row.kind) << ", " << name(row.surface) << " lacks \""
                                                    << said << "\": " << text;
    }
    for (const std::string& wrong : row.never) {
      EXPECT_EQ(text.find(wrong), std::string::npos) << name(row.kind) << ", " << name(row.surface) << " says \""
                                                     << wrong << "\": " << text;
    }
  }
}

// On Wayland only the keyboard tells a password manager, so every surface the user reads that names
// one kept out says, in its session's words, that it is kept out only while it has the keyboard
// and is recorded beside the window in use; on X11, where its windows are masked, none says so.
TEST(SurfaceWordsTest, WhereTheKeyboardAloneTellsEverySurfaceNamingAManagerKeptOutSaysItIsRecordedBeside) {
  const auto keptOutNamed = [](const std::string& text) {
    for (size_t at = text.find("kept out"); at != std::string::npos; at = text.find("kept out", at + 1)) {
      const std::string before = text.substr(0, at);
      if (!before.ends_with("none of them is ") && !before.ends_with("no password manager is ")) return true;
    }
    return false;
  };
  const Kind kinds[] = {Kind::x11,  Kind::x11NoBus,  Kind::gnomeOff,  Kind::gnomeOn,
                        Kind::gnomeNoBus, Kind::sway, Kind::swayNoBus, Kind::swayNoCast};
  const Surface surfaces[] = {Surface::settingsNote,         Surface::settingsNoteServiceDown,
                              Surface::settingsAccessibilityRow, Surface::accessibilityPage,
                              Surface::accessibilityHint,    Surface::donePage,
                              Surface::donePageUnfinished,   Surface::popoverBlocklistNote,
                              Surface::popoverAfterTurningOn, Surface::notice};
  int named = 0;
  for (const Kind kind : kinds) {
    const OnboardingValues values = valuesOf(kind);
    const std::string teller =
        values.teller() == WindowTeller::sway ? "which is all sway tells" : "which is all the accessibility bus tells";
    for (const Surface surface : surfaces) {
      const std::string text = words(values, surface);
      if (values.teller() == WindowTeller::xServer) {
        EXPECT_EQ(text.find("only while"), std::string::npos) << name(kind) << ", " << name(surface) << ": " << text;
        continue;
      }
      if (!keptOutNamed(text)) continue;
      ++named;
      for (const std::string& said : {std::string("kept out only while"), teller,
                                      std::string("shown beside the window you work in"),
                                      std::string("recorded with the rest of the screen")}) {
        EXPECT_NE(text.find(said), std::string::npos)
            << name(kind) << ", " << name(surface) << " lacks \"" << said << "\": " << text;
      }
    }
  }
  // Settings (both), the accessibility row, hint and last page, the popover (both) and the notice
  // on GNOME with the setting off; Settings and the popover's later note with it on; Settings on sway.
  EXPECT_GE(named, 14);
}

// A daemon that does not say whether its session has an accessibility bus (an older one) is read
// as one whose bus answers, as before the question was asked: every surface but the last page
// says what it says for a bus that answers, and the last page what it said before.
TEST(SurfaceWordsTest, ADaemonThatDoesNotSayWhetherTheBusAnswersIsReadAsBefore) {
  for (const Kind kind : {Kind::x11, Kind::gnomeOff, Kind::sway}) {
    OnboardingValues unsaid = valuesOf(kind);
    unsaid.state->accessibilityBusAnswers.reset();
    for (const Surface surface :
         {Surface::settingsNote, Surface::settingsAccessibilityRow, Surface::accessibilityPage,
          Surface::accessibilityHint, Surface::popoverBlocklistNote, Surface::notice, Surface::readinessLine,
          Surface::daemonBlocklistLine}) {
      EXPECT_EQ(words(unsaid, surface), words(kind, surface)) << name(kind) << ", " << name(surface);
    }
  }
  OnboardingValues unsaid = valuesOf(Kind::gnomeOff);
  unsaid.state->accessibilityBusAnswers.reset();
  EXPECT_NE(words(unsaid, Surface::donePage).find("Capturing \u00B7 no accessibility bus"), std::string::npos);
  EXPECT_NE(words(unsaid, Surface::donePageUnfinished).find("Window titles aren\u2019t read: the accessibility bus is off."),
            std::string::npos);
}

// Values built by hand for a Wayland session are of a desktop other than sway unless they say so.
TEST(SurfaceWordsTest, ValuesNameSwayOnlyWhereTheySaySo) {
  OnboardingValues values;
  EXPECT_EQ(values.teller(), WindowTeller::xServer);
  values.session = DesktopSession::wayland;
  EXPECT_EQ(values.teller(), WindowTeller::accessibilityBus);
  values.sway = true;
  EXPECT_EQ(values.teller(), WindowTeller::sway);
  values.session = DesktopSession::x11;
  EXPECT_EQ(values.teller(), WindowTeller::xServer);
}

// What of the sound is recorded, per session kind and what the sound server answered, on every
// surface that says it: the sound step's hint, the last page, the popover's subtitle and note,
// and the first notice. Without a sound server the screen is "recorded all the same" only where
// it is.
TEST(SurfaceWordsTest, EachSurfaceSaysWhatOfTheSoundIsRecordedOnItsSession) {
  const struct {
    Kind kind;
    PermissionState microphone;
    const char* hint;        // the sound step's hint says this
    const char* hintNever;   // and never this
    const char* lastPage;    // the last page says this
    const char* subtitle;    // the popover before anything is captured
    const char* note;        // the popover's sound note; nothing: none
    const char* notice;      // the first notice
  } cases[] = {
      {Kind::x11, PermissionState::denied, "what your computer plays is still recorded", "the screen",
       "Without a microphone, what you say isn\u2019t recorded", "screen + computer sound",
       "What you say isn\u2019t recorded: the sound server offers no microphone (what your computer plays still is).",
       "What you say isn\u2019t recorded: the sound server offers no microphone"},
      {Kind::x11, PermissionState::unknown, "the screen is recorded all the same", "nor is the screen",
       "No sound is recorded: the sound server can\u2019t be reached", "screen only",
       "No sound is recorded: the sound server can\u2019t be reached.", "no sound is recorded"},
      {Kind::gnomeOff, PermissionState::unknown, "the screen is recorded all the same", "nor is the screen",
       "No sound is recorded: the sound server can\u2019t be reached", "screen only",
       "No sound is recorded: the sound server can\u2019t be reached.", "no sound is recorded"},
      {Kind::sway, PermissionState::denied, "what your computer plays is still recorded", "the screen",
       "Without a microphone, what you say isn\u2019t recorded", "screen + computer sound",
       "What you say isn\u2019t recorded: the sound server offers no microphone (what your computer plays still is).",
       "What you say isn\u2019t recorded: the sound server offers no microphone"},
      {Kind::swayNoCast, PermissionState::unknown, "nor is the screen now, so nothing is recorded",
       "recorded all the same", "No sound is recorded: the sound server can\u2019t be reached", "screen only",
       "No sound is recorded: the sound server can\u2019t be reached.", "no sound is recorded"},
      {Kind::gnomeOn, PermissionState::granted, nullptr, nullptr, "Orlume is capturing", "screen + audio", nullptr,
       "What you see and hear is kept"},
  };
  for (const auto& c : cases) {
    OnboardingValues values = valuesOf(c.kind);
    values.state->permissions.microphone = c.microphone;
    const std::string label = std::string(name(c.kind)) + ", microphone " + std::string(toString(c.microphone));
    const auto cta = callToAction(SetupStep::microphone, values);
    if (c.hint) {
      ASSERT_TRUE(cta.hint.has_value()) << label;
      EXPECT_NE(cta.hint->find(c.hint), std::string::npos) << label << ": " << *cta.hint;
      EXPECT_EQ(cta.hint->find(c.hintNever), std::string::npos) << label << ": " << *cta.hint;
    } else {
      EXPECT_FALSE(cta.hint.has_value()) << label;
    }
    const SetupPage last = SetupPages::page(SetupStep::done, values);
    const std::string lastWords = last.title + " | " + last.body;
    EXPECT_NE(lastWords.find(c.lastPage), std::string::npos) << label << ": " << lastWords;

    TrustViewModel::Snapshot nothingYet;
    nothingYet.hasDatabase = true;
    EXPECT_EQ(TrustStatusText::stateSubtitle(false, nothingYet, std::nullopt, true, std::nullopt,
                                             c.microphone != PermissionState::unknown, std::nullopt, c.microphone),
              c.subtitle)
        << label;
    EXPECT_EQ(SoundText::missing(c.microphone), c.note ? std::optional<std::string>(c.note) : std::nullopt) << label;

    CaptureNotice::Facts facts{.read = true, .serviceRunning = true, .setupNeeded = false, .trayShown = false};
    facts.soundRecorded = c.microphone != PermissionState::unknown;
    facts.microphoneRecorded = c.microphone == PermissionState::granted;
    const std::string notice = CaptureNotice::body({.tray = false, .hotKey = std::nullopt}, facts);
    EXPECT_NE(notice.find(c.notice), std::string::npos) << label << ": " << notice;
    // What you say is missed only where the server answers without a microphone.
    EXPECT_EQ(notice.find("What you say") != std::string::npos, c.microphone == PermissionState::denied)
        << label << ": " << notice;
    // A capture on record, its age not measured yet: nothing is said of its age.
    TrustViewModel::Snapshot captured = nothingYet;
    captured.lastCaptureNs = 1;
    EXPECT_EQ(TrustStatusText::stateSubtitle(false, captured, std::nullopt, true, std::nullopt,
                                             c.microphone != PermissionState::unknown, std::nullopt, c.microphone),
              c.subtitle)
        << label;
  }
  // A popover that is not told what the sound server answered keeps its old words.
  TrustViewModel::Snapshot nothingYet;
  nothingYet.hasDatabase = true;
  EXPECT_EQ(TrustStatusText::stateSubtitle(false, nothingYet, std::nullopt), "screen + audio");
}

}  // namespace
}  // namespace orlume::app
