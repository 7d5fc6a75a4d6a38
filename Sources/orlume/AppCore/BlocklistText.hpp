// What the blocklist of password managers keeps off the record, in the words every surface
// (Settings, the status popover, the first notice) uses. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/Observability/ReadinessState.hpp"

namespace orlume::app::BlocklistText {

// The password managers on the default blocklist, as the user knows them: "Passwords and Keys,
// KDE Wallet Manager, … and Buttercup".
std::string namedApplications();

// While the running daemon says it cannot tell which program has the keyboard (a Wayland
// desktop other than sway, with the desktop's accessibility setting off): that password managers are recorded
// like any other program now, and what turns the setting on. Nothing when the daemon can tell,
// does not say, or does not run (`daemonRuns`).
std::optional<std::string> blindSpot(const std::optional<ReadinessState>& state, bool daemonRuns);

}  // namespace orlume::app::BlocklistText
