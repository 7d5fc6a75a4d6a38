// The app's decisions at launch that depend on what it finds: which surface `ORLUME_OPEN` names
// and whether setup still has to be shown. Pure.
#pragma once

#include <optional>
#include <string_view>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"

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
// model the user went on without. Nor does accessibility on an X11 session, where capture does
// not need it (see captureGrantsGiven).
bool onboardingNeeded(const std::optional<ReadinessState>& readiness,
                      DesktopSession session = currentDesktopSession());

// The desktop's share dialog is open and waits for the user's answer. Setup does not open over
// it at launch: the wizard would cover the dialog's Share button while asking the user to
// press it.
bool setupWaitsForShareDialog(const std::optional<CaptureWaiting>& waiting);

// The grants capture cannot do without on this kind of session: the screen and sound; on Wayland
// also accessibility, the only way windows and their titles are known there. On X11 the X server
// names the windows and recognition reads their words, so a missing accessibility bus costs
// only what programs tell over it (their own text, a page's address, a focused password field).
bool captureGrantsGiven(const ReadinessState::Permissions& permissions, DesktopSession session);

}  // namespace orlume::app
