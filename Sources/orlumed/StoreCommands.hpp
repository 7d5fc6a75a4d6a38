// The store and job-queue self-tests of orlumed: "store-write" (moments written at a steady
// pace, the writing half of a two-process store test), "queue-demo" (jobs walked through the
// persistent queue), "health" (the health readout with live and silent heartbeats) and "demo"
// (the daemon's identity line and the governor's verdicts). Each runs once on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OrlumeCore/Governance/ResourceProbe.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Observability/HealthMonitor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlumed/CaptureWaitingLine.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// What these commands read of the machine; tests give stand-ins.
struct StoreCommandServices {
  std::function<std::unique_ptr<ResourceProbe>()> makeResourceProbe;
  // The instant that stamps each row "store-write" writes.
  std::function<CaptureInstant()> captureClock;
  // The heartbeat clock of "health" (wall-clock nanoseconds).
  HealthMonitor::Clock healthClock;
  // Blocks the calling thread for a positive number of milliseconds.
  std::function<void(int64_t milliseconds)> pause;
  std::function<std::string()> operatingSystemVersion;
  // The running daemon's readiness document, for what its capture waits for; may be empty
  // (the system services leave it to the command, which knows the user's folders).
  DaemonStateReader daemonState;
};

// The system's probe, capture clock, wall clock, sleep and kernel version.
StoreCommandServices systemStoreCommandServices();

// The handler of "noop" jobs: does nothing and succeeds at once.
class DemoNoopHandler final : public JobHandler {
 public:
  void handle(const Job&) override {}
};

// The usage line of "store-write", without its line feed.
inline constexpr const char* storeWriteUsage = "usage: orlumed store-write <dbpath> <count> <intervalMs>";
// The longest pause between two moments: its microseconds still fit 32 bits.
inline constexpr int64_t storeWriteMaxIntervalMs = 4'294'967;

// "store-write" <dbpath> <count> <intervalMs>: opens (creating and migrating) the plaintext
// database, writes a "started" event, then `count` moments, each committed on its own, pausing
// the interval between two of them (never after the last; none when it is 0 or negative).
// Wrong arguments, a count below 1 or an interval above storeWriteMaxIntervalMs: the usage on
// `err` and exitUsage, with nothing opened.
int storeWriteSelftest(const CommandArguments& arguments, CommandContext& context);
int storeWriteSelftest(const CommandArguments& arguments, CommandContext& context,
                       const StoreCommandServices& services);

// "queue-demo" [dbpath]: three "noop" jobs enqueued, one claimed and completed, the rest drained.
// Only "noop" jobs are claimed, so a database that holds real work keeps it untouched.
int queueDemo(const CommandArguments& arguments, CommandContext& context);

// "health" [dbpath]: two readouts, all subsystems beating, then with a silent "capture".
int healthDemo(const CommandArguments& arguments, CommandContext& context);
int healthDemo(const CommandArguments& arguments, CommandContext& context, const StoreCommandServices& services);

// "demo": the identity line, one governor reading and its verdict for every work class.
int identityAndGovernorDemo(const CommandArguments& arguments, CommandContext& context);
int identityAndGovernorDemo(const CommandArguments& arguments, CommandContext& context,
                            const StoreCommandServices& services);

}  // namespace orlume::daemon
