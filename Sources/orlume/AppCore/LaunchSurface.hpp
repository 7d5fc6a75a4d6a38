// The app's decisions at launch that depend on what it finds: which surface `ORLUME_OPEN` names
// and whether setup still has to be shown. Pure.
#pragma once

#include <optional>
#include <string_view>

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
// model the user went on without.
bool onboardingNeeded(const std::optional<ReadinessState>& readiness);

}  // namespace orlume::app
