// The app's decisions at launch that depend on what it finds: which surface `ORLUME_OPEN` names
// and whether setup still has to be shown. Pure.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

// `status` is the tray's popover.
enum class LaunchSurface { none, browse, setup, settings, recall, status };

// Exact, case-sensitive: "browse", "setup", "settings", "recall"; anything else (or nothing)
// opens nothing.
LaunchSurface launchSurfaceFrom(std::optional<std::string_view> value);

// What the running app shows for a later launch that handed it `request` (that launch's
// ORLUME_OPEN): the surface it names, else the status popover. A launch from a menu or a
// launcher names nothing and has ended by the time the user looks, so something must show.
LaunchSurface handedOverSurface(std::optional<std::string_view> request);

// Setup is shown until the daemon reports it complete; a missing or unreadable readiness file
// counts as not complete. A model still downloading, or whose download failed, does not bring
// it back at launch: the daemon retries by itself, and settings and the popover say what waits.
// The one rule for "setup is finished" that launch, the popover's "Finish setting up" row, the
// wizard's first page and settings all follow, so that none of them holds setup open for a
// model the user went on without. Nor does accessibility, on any session (see
// captureGrantsGiven).
bool onboardingNeeded(const std::optional<ReadinessState>& readiness,
                      DesktopSession session = currentDesktopSession());

// The user's word that setup is over for now: given when the wizard's window closes, by its
// Done button or by closing it (setting it aside), and kept across launches in a small file
// beside the daemon's readiness file. Once given, a launch opens no window by itself, whatever
// the grants say then: a grant that comes and goes with the programs open (accessibility on
// Wayland, read only while some program is on the bus) would otherwise bring the wizard back at
// every launch, and while the wizard shows the screen is not recorded on Wayland. Setup stays at
// hand from the popover and settings.
class SetupDecision {
 public:
  static constexpr const char* fileName = ".setup-decided";

  explicit SetupDecision(std::optional<std::filesystem::path> url) : url_(std::move(url)) {}
  // <database folder>/state/.setup-decided (or another once-only decision's `name` there);
  // nothing when the database folder cannot be found.
  static std::optional<std::filesystem::path> defaultURL(const XdgDirectories& directories = XdgDirectories(),
                                                         const char* name = fileName);

  // Whether the file is there. Nothing to read it from counts as not given.
  bool given() const noexcept;
  // Writes the file (and its folder). Returns false when it could not be written; the wizard
  // then opens at the next launch again, which loses nothing.
  bool record() const noexcept;

 private:
  std::optional<std::filesystem::path> url_;
};

// Whether a launch opens the setup wizard by itself: setup is needed (onboardingNeeded) and the
// user has not finished or set it aside before.
bool setupOpensAtLaunch(const std::optional<ReadinessState>& readiness, DesktopSession session, bool decisionGiven);

// The desktop's share dialog is open and waits for the user's answer. Setup does not open over
// it at launch: the wizard would cover the dialog's Share button while asking the user to
// press it.
bool setupWaitsForShareDialog(const std::optional<CaptureWaiting>& waiting);

// The grants capture cannot do without: the screen, on every kind of session. The accessibility
// bus is not one of them: it is read only while some program the user runs is on it (terminals
// and most programs outside GTK never are), so it may come and go with the programs open.
// Without it capture goes on and loses what programs tell over it: on X11 their own text, a
// page's address and a focused password field; on Wayland also which window is in front and its
// title, the only way they are known there. Nor is the microphone: a desktop may have none, and
// the sound server still records what the computer plays. The wizard and the done page say what
// is lost.
bool captureGrantsGiven(const ReadinessState::Permissions& permissions, DesktopSession session);

}  // namespace orlume::app
