// The resident mode of orlumed: logging, heartbeat and stop signals, the store, the media
// policy, readiness, the capture engine and the background loops, in boot order; then the main
// thread parks for the life of the process. The process ends only through SIGTERM or SIGINT.
#pragma once

namespace orlume::daemon {

// Never returns. Call on the main thread, after blockStopSignals() and before any other
// thread exists.
[[noreturn]] void runDaemon();

}  // namespace orlume::daemon
