// What is recorded of the sound, from what the running daemon's sound server answered (the
// readiness file's microphone): one place for the words the setup's done page and the status
// popover both say. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/PermissionState.hpp"

namespace orlume::app::SoundText {

// What of the sound is not recorded now: what you say (the server offers no microphone: what
// the computer plays still is), or nothing at all (no server answers). Nothing while a
// microphone is recorded.
std::optional<std::string> missing(PermissionState microphone);

// What capture takes in, shortest: "screen + audio", "screen + computer sound", "screen only".
std::string recordedKinds(PermissionState microphone);

}  // namespace orlume::app::SoundText
