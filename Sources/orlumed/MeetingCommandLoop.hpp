// The meeting command loop: applies the user's meeting and speaker edits that the app sends as
// command files. Every 5 s (continuous clock), with no idle gate and no governor, it takes the
// pending meeting commands and then the pending speaker commands in sending order, applies each
// to the database and removes its file; an unreadable file is removed unapplied, and a file
// whose application failed stays for the next pass (one FAILED line per attempt).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

inline constexpr std::chrono::seconds meetingCommandCadence{5};

struct MeetingCommandLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  // The commands folder; absent: the control channel's own.
  std::optional<std::filesystem::path> commandsFolder{};
  // Wall-clock nanoseconds stamped on edits; default the capture clock.
  std::function<int64_t()> now{};
  Log log{};
};

LoopSpec makeMeetingCommandLoop(MeetingCommandLoopServices services);

}  // namespace orlume::daemon
