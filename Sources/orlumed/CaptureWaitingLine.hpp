// What the running daemon's capture waits for, for the readiness and health commands: read
// from the daemon's readiness file, shown only while that file is fresh (a live daemon).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

// The daemon's latest readiness document, or nothing (no daemon, no file, unreadable).
using DaemonStateReader = std::function<std::optional<ReadinessState>()>;

// The readiness file at its default place for `directories`.
DaemonStateReader systemDaemonStateReader(const XdgDirectories& directories);

// "capture: ⚠ WAITING — <cause>: <message> (for <n>s, next try within <m>s)" when `state` was
// written at most 45 s before `nowNs` and says capture waits; nothing otherwise. A try that is
// due reads "next try due now"; a wait without a planned try says it waits for the user; an open
// share dialog, that capture starts once it is answered.
std::optional<std::string> captureWaitingLine(const std::optional<ReadinessState>& state, int64_t nowNs);

// The Wayland screen grant for a process other than the daemon: what the running daemon's own
// screen cast says (a document at most 45 s old), not determined without a live daemon.
PermissionState daemonScreenCastGrant(const std::optional<ReadinessState>& state, int64_t nowNs);

// What the running daemon's screen cast waits for (its open share dialog, or why the screen is
// not shared), from a document at most 45 s old; nothing otherwise.
std::optional<CaptureWaiting> daemonScreenCastWait(const std::optional<ReadinessState>& state, int64_t nowNs);

// "not recorded since 16:28 while Orlume's browse window is open" while the running daemon holds
// the screen back for the app's windows, from a document at most 45 s old; nothing otherwise.
std::optional<std::string> daemonScreenHeldBack(const std::optional<ReadinessState>& state, int64_t nowNs);

}  // namespace orlume::daemon
