#include "OrlumeCore/Observability/Readiness.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

using PS = PermissionState;
using Status = DaemonLifecycle::Status;

std::vector<Readiness::ModelStatus> allPresent() {
  return {{ModelAsset::transcription, ModelAssetState::present()},
          {ModelAsset::diarization, ModelAssetState::present()},
          {ModelAsset::embedding, ModelAssetState::present()}};
}

TEST(Readiness, EverythingInPlaceIsReady) {
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, allPresent(), Status::enabled};
  EXPECT_TRUE(readiness.isReady());
  EXPECT_EQ(readiness.render(),
            "readiness: READY \u2713\n"
            "  permissions:\n"
            "    \u2713 screen (X display): readable\n"
            "    \u2713 accessibility: granted\n"
            "    \u2713 microphone: granted\n"
            "  models:\n"
            "    \u2713 transcription (whisper small.en): present\n"
            "    \u2713 diarization (built-in MFCC voiceprints): present\n"
            "    \u2713 embedding (built-in text embeddings): present\n"
            "  daemon:\n"
            "    \u2713 systemd registration: enabled");
}

TEST(Readiness, ListsReasonsInOrder) {
  auto models = allPresent();
  models[1].state = ModelAssetState::missing();
  const Readiness readiness{{PS::granted, PS::granted, PS::denied}, models, Status::requiresApproval};
  EXPECT_FALSE(readiness.isReady());
  EXPECT_EQ(readiness.notReadyReasons(),
            (std::vector<std::string>{"model not downloaded: diarization (built-in MFCC voiceprints)",
                                      "daemon\u2019s systemd registration: masked"}));
}

// Setup lets the user go on without a microphone: a sound server that answers with no input
// still records what the computer plays, which the report says apart from a server out of reach;
// neither makes the session not ready.
TEST(Readiness, TheMicrophoneIsSaidAsTheSoundServerAnswersAndHoldsNothingUp) {
  struct Case {
    PS microphone;
    std::string line;
  };
  const Case cases[] = {
      {PS::granted, "\u2713 microphone: granted"},
      {PS::denied,
       "\u26A0 microphone: no microphone \u2014 the sound server offers no input (optional: system sound is still "
       "recorded)"},
      {PS::unknown, "\u26A0 microphone: the sound server cannot be reached \u2014 no sound is recorded"},
      {PS::notDetermined, "\u26A0 microphone: not determined yet"},
  };
  for (const Case& c : cases) {
    const Readiness readiness{{PS::granted, PS::granted, c.microphone}, allPresent(), Status::enabled};
    EXPECT_EQ(readiness.permissionLines().at(2), c.line) << toString(c.microphone);
    EXPECT_TRUE(readiness.notReadyReasons().empty()) << toString(c.microphone);
    EXPECT_TRUE(readiness.render().starts_with("readiness: READY \u2713\n")) << readiness.render();
  }
}

TEST(Readiness, RendersEveryUnmetItem) {
  const Readiness readiness{{PS::denied, PS::restricted, PS::unknown},
                            {{ModelAsset::transcription, ModelAssetState::missing()},
                             {ModelAsset::embedding, ModelAssetState::unknown("no contextual embedding model for english")}},
                            Status::notFound};
  EXPECT_EQ(readiness.render(),
            "readiness: NOT READY \u26A0\n"
            "  permissions:\n"
            "    \u26A0 screen (X display): cannot be read\n"
            "    \u26A0 accessibility: restricted (optional on X11: window titles come from the X server and the words "
            "on screen from text recognition)\n"
            "    \u26A0 microphone: the sound server cannot be reached \u2014 no sound is recorded\n"
            "  models:\n"
            "    \u26A0 transcription (whisper small.en): MISSING (will be pre-fetched); transcription waits for it\n"
            "    \u26A0 embedding (built-in text embeddings): unknown \u2014 no contextual embedding model for english\n"
            "  daemon:\n"
            "    \u26A0 systemd registration: its unit cannot be loaded\n"
            "\n"
            "  not ready \u2014 4 item(s):\n"
            "    \u2022 screen (X display): cannot be read\n"
            "    \u2022 model not downloaded: transcription (whisper small.en)\n"
            "    \u2022 model status unknown (embedding (built-in text embeddings)): no contextual embedding model for english\n"
            "    \u2022 daemon\u2019s systemd registration: its unit cannot be loaded");
}

TEST(Readiness, AFailedDownloadSaysWhyInsteadOfAPromisedPrefetch) {
  auto models = allPresent();
  models[0] = {ModelAsset::transcription, ModelAssetState::missing(), "host unreachable \u2014 retrying in 4 min"};
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, models, Status::enabled};
  const std::string report = readiness.render();
  EXPECT_NE(report.find("    \u26A0 transcription (whisper small.en): MISSING \u2014 download failed: host unreachable "
                        "\u2014 retrying in 4 min; transcription waits for it\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("will be pre-fetched"), std::string::npos);
  EXPECT_EQ(readiness.notReadyReasons(),
            std::vector<std::string>{"model not downloaded: transcription (whisper small.en) (download failed: host "
                                     "unreachable \u2014 retrying in 4 min)"});
}

// The screen line in each session kind's own terms, for every state a user meets there: never a
// value's coded name, and never system sound called denied (it is recorded through the sound
// server whatever happens to the screen).
TEST(Readiness, TheScreenIsSaidInTheTermsOfEachSessionKind) {
  const CaptureWaiting dialog{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = "The screen waits for you to answer the desktop\u2019s share dialog.",
                              .sinceNs = 1,
                              .dialogOpen = true};
  const CaptureWaiting refused{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                               .message = "Screen sharing was declined in the dialog of GNOME\u2019s portal.",
                               .sinceNs = 1};
  struct Case {
    const char* name;
    DesktopSession session;
    PS screen;
    std::optional<CaptureWaiting> wait;
    std::string line;  // the screen's line after its mark
    std::optional<std::string> heldBack = std::nullopt;
  };
  const std::string heldBack = "not recorded since 16:28 while Orlume\u2019s browse window is the active window";
  const std::string portal = "screen (desktop portal\u2019s screen cast): ";
  const Case cases[] = {
      {"X11, the display readable", DesktopSession::x11, PS::granted, std::nullopt, "screen (X display): readable"},
      {"X11, no display", DesktopSession::x11, PS::denied, std::nullopt, "screen (X display): cannot be read"},
      {"Wayland, the cast open", DesktopSession::wayland, PS::granted, std::nullopt, portal + "shared"},
      {"Wayland, before capture asked", DesktopSession::wayland, PS::notDetermined, std::nullopt,
       portal + "not shared yet \u2014 the capture service asks the desktop for it when capture starts"},
      {"Wayland, the share dialog open", DesktopSession::wayland, PS::notDetermined, dialog,
       portal + "waiting for you to answer the desktop\u2019s share dialog"},
      {"Wayland, the dialog open again after a refusal", DesktopSession::wayland, PS::denied, dialog,
       portal + "waiting for you to answer the desktop\u2019s share dialog"},
      {"Wayland, refused", DesktopSession::wayland, PS::denied, refused,
       portal + "not shared \u2014 Screen sharing was declined in the dialog of GNOME\u2019s portal."},
      {"Wayland, no live daemon to tell", DesktopSession::wayland, PS::denied, std::nullopt, portal + "not shared"},
      // Shared, and ready, but not read now.
      {"Wayland, held back for the app's windows", DesktopSession::wayland, PS::granted, std::nullopt,
       portal + "shared \u2014 " + heldBack, heldBack},
  };
  for (const Case& c : cases) {
    Readiness readiness{{c.screen, PS::granted, PS::granted}, allPresent(), Status::enabled, c.session, c.wait};
    readiness.screenHeldBack = c.heldBack;
    const std::string report = readiness.render();
    const bool shown = c.screen == PS::granted;
    EXPECT_NE(report.find(std::string(shown && !c.heldBack ? "\u2713 " : "\u26A0 ") + c.line + "\n"), std::string::npos)
        << c.name << "\n" << report;
    EXPECT_EQ(readiness.notReadyReasons(), shown ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.name;
    for (const char* token : {"notDetermined", "system-audio", "audio recording: denied"}) {
      EXPECT_EQ(report.find(token), std::string::npos) << c.name << ": " << token << "\n" << report;
    }
  }
}

// The accessibility bus holds capture up on no session (setup goes on without it), and the
// report says what capture goes without; the programs read over it are named; a daemon that
// runs is no missing registration.
TEST(Readiness, AccessibilityAndTheDaemonAreSaidAsTheyAreOnEachSessionKind) {
  struct Case {
    const char* name;
    DesktopSession session;
    PS accessibility;
    std::vector<std::string> programs;
    Status registration;
    std::optional<int32_t> running;
    std::string accessibilityLine, daemonLine;
    std::vector<std::string> reasons;
  };
  const std::string optional =
      " (optional on X11: window titles come from the X server and the words on screen from text recognition)";
  const std::string off = "off \u2014 no program you work in is read over it";
  const Case cases[] = {
      {"X11, the bus off", DesktopSession::x11, PS::denied, {}, Status::enabled, std::nullopt,
       "\u26A0 accessibility: " + off + optional, "\u2713 systemd registration: enabled", {}},
      {"Wayland, the bus off", DesktopSession::wayland, PS::denied, {}, Status::enabled, std::nullopt,
       "\u26A0 accessibility: " + off +
           " (optional: the words on screen come from text recognition; which program each moment shows is known only "
           "for programs built with GTK, which join it whatever the desktop\u2019s setting)",
       "\u2713 systemd registration: enabled", {}},
      {"two programs read", DesktopSession::wayland, PS::granted, {"gedit", "zenity"}, Status::enabled, std::nullopt,
       "\u2713 accessibility: granted \u2014 programs read: gedit, zenity", "\u2713 systemd registration: enabled", {}},
      {"started by hand, no service manager", DesktopSession::x11, PS::granted, {}, Status::unknown, 4242,
       "\u2713 accessibility: granted",
       "\u2713 running (process 4242); systemd registration: unknown \u2014 whether it starts by itself when you log "
       "in is not known",
       {}},
      {"started by hand, not registered", DesktopSession::x11, PS::granted, {}, Status::notRegistered, 7,
       "\u2713 accessibility: granted",
       "\u2713 running (process 7); systemd registration: not registered \u2014 it does not start by itself when you "
       "log in",
       {}},
      {"running as registered", DesktopSession::x11, PS::granted, {}, Status::enabled, 7, "\u2713 accessibility: granted",
       "\u2713 running (process 7); systemd registration: enabled", {}},
      {"not running, not registered", DesktopSession::x11, PS::granted, {}, Status::unknown, std::nullopt,
       "\u2713 accessibility: granted", "\u26A0 systemd registration: unknown",
       {"daemon\u2019s systemd registration: unknown"}},
  };
  for (const Case& c : cases) {
    Readiness readiness{{PS::granted, c.accessibility, PS::granted}, allPresent(), c.registration, c.session};
    readiness.accessiblePrograms = c.programs;
    readiness.runningDaemonPid = c.running;
    const std::string report = readiness.render();
    EXPECT_EQ(readiness.permissionLines().at(1), c.accessibilityLine) << c.name;
    EXPECT_NE(report.find("\n    " + c.accessibilityLine + "\n"), std::string::npos) << c.name << "\n" << report;
    EXPECT_TRUE(report.ends_with("  daemon:\n    " + c.daemonLine) || report.find("  daemon:\n    " + c.daemonLine + "\n\n") != std::string::npos)
        << c.name << "\n" << report;
    EXPECT_EQ(readiness.notReadyReasons(), c.reasons) << c.name;
    EXPECT_EQ(report.starts_with("readiness: READY"), c.reasons.empty()) << c.name;
  }
}

TEST(Readiness, NoCodedNameReachesTheReport) {
  for (const Status status : {Status::notRegistered, Status::enabled, Status::requiresApproval, Status::notFound,
                              Status::unknown}) {
    for (const PS state : {PS::granted, PS::denied, PS::notDetermined, PS::restricted, PS::unknown}) {
      const Readiness readiness{{state, state, state}, allPresent(), status};
      const std::string report = readiness.render();
      for (const char* token : {"notDetermined", "notRegistered", "requiresApproval", "notFound"}) {
        EXPECT_EQ(report.find(token), std::string::npos) << token << "\n" << report;
      }
    }
  }
}

TEST(Readiness, NoModelsAddNoReasons) {
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, {}, Status::enabled};
  EXPECT_TRUE(readiness.isReady());
  EXPECT_NE(readiness.render().find("  models:\n  daemon:\n"), std::string::npos);
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// What names the windows follows the session kind, and sway only on a Wayland session.
TEST(Readiness, TheWindowsAreNamedByTheXServerSwayOrTheBus) {
  Readiness readiness;
  EXPECT_EQ(readiness.teller(), WindowTeller::xServer);
  readiness.sway = true;
  EXPECT_EQ(readiness.teller(), WindowTeller::xServer);
  readiness.session = DesktopSession::wayland;
  EXPECT_EQ(readiness.teller(), WindowTeller::sway);
  readiness.sway = false;
  EXPECT_EQ(readiness.teller(), WindowTeller::accessibilityBus);
}

// On sway the bus off misses only what programs tell over it, as on X11: the words say where the
// window titles come from, never that the program is not known, for every state the bus can be in.
TEST(Readiness, OnSwayTheAccessibilityBusOffLeavesTheWindowTitlesToSway) {
  for (const PermissionState state : {PermissionState::denied, PermissionState::unknown,
                                      PermissionState::notDetermined, PermissionState::restricted}) {
    Readiness readiness;
    readiness.session = DesktopSession::wayland;
    readiness.sway = true;
    readiness.permissions = {PermissionState::granted, state, PermissionState::granted};
    const std::string line = readiness.permissionLines().at(1);
    EXPECT_TRUE(line.ends_with(
        " (optional on sway: window titles come from sway and the words on screen from text recognition)"))
        << line;
    EXPECT_EQ(line.find("not known"), std::string::npos) << line;
    EXPECT_EQ(line.find("GTK"), std::string::npos) << line;
    readiness.sway = false;
    const std::string gnome = readiness.permissionLines().at(1);
    EXPECT_EQ(gnome.find("sway"), std::string::npos) << gnome;
    // Only a bus that answers carries GTK's programs.
    EXPECT_EQ(gnome.find("known only for programs built with GTK") != std::string::npos,
              state == PermissionState::denied)
        << gnome;
    EXPECT_EQ(gnome.ends_with("which program each moment shows is not known)"), state != PermissionState::denied)
        << gnome;
  }
}

}  // namespace
}  // namespace orlume
