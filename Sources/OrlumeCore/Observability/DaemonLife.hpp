// Whether the capture daemon runs now, told from what it leaves behind: it rewrites its readiness
// file every few seconds, and the process that wrote the file is still there. The one rule every
// surface of the app tells a running daemon by, so that none of them calls a stopped daemon
// running while another already says it stopped. Pure but for processAlive; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "OrlumeCore/Observability/ReadinessState.hpp"

namespace orlume::DaemonLife {

// A readiness file older than this says the daemon is not running, whatever its process does.
inline constexpr double freshSeconds = 45;

// Whether the process with this id still runs; never throws.
using ProcessCheck = std::function<bool(int32_t pid)>;

// A document written 0 to 45 s before `nowNs` whose writer still runs. A daemon that stopped is
// seen at once through its process; without a check, or without a recorded process id, the
// document's age alone decides.
bool runs(const std::optional<ReadinessState>& state, int64_t nowNs, const ProcessCheck& processAlive);

// Through /proc: a process that exited is gone once its parent reaps it, and one left unreaped
// (a zombie) runs nothing either. False for ids of 0 and below.
bool processAlive(int32_t pid);

}  // namespace orlume::DaemonLife
