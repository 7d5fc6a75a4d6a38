// The developer commands of the app program. They read the daemon's database (never write it),
// prove the app's read path, register or remove the daemon's user unit, and exercise search,
// transcript alignment and audio playback from a terminal. Handlers follow the dispatcher's
// contract (AppCommandLine.hpp) and run once on the calling thread.
#pragma once

#include <cstdint>
#include <optional>

#include "orlume/AppCommandLine.hpp"

namespace orlume::app {

// "store-read" <dbpath> <expectMin> <timeoutSec>: the reading half of the two-process store
// test, opened without a key.
int storeReadCommand(const CommandArguments& arguments, AppCommandContext& context);

// "install-daemon", "uninstall-daemon", "lifecycle-status": the daemon's user unit.
int installDaemonCommand(const CommandArguments& arguments, AppCommandContext& context);
int uninstallDaemonCommand(const CommandArguments& arguments, AppCommandContext& context);
int lifecycleStatusCommand(const CommandArguments& arguments, AppCommandContext& context);

// "search" <dbpath> [--mode keyword|semantic|hybrid] <query…>: at most 20 hits. Every typed
// word is searched as a prefix and never as an operator.
int searchCommand(const CommandArguments& arguments, AppCommandContext& context);

// "transcripts" <dbpath> [--since <unixSec>] [--until <unixSec>] [--source system|microphone].
int transcriptsCommand(const CommandArguments& arguments, AppCommandContext& context);

// "align" <dbpath> <query…>: spoken lines with what was on screen at the same moment.
int alignCommand(const CommandArguments& arguments, AppCommandContext& context);

// "version": the app's version and the kernel it runs on; touches neither the store nor the key
// service.
int versionCommand(const CommandArguments& arguments, AppCommandContext& context);

// "events-debug", "selftest-read": reports over the app's default store.
int eventsDebugCommand(const CommandArguments& arguments, AppCommandContext& context);
int selftestReadCommand(const CommandArguments& arguments, AppCommandContext& context);

// "selftest-audio" [stats | meetings [day] | timeline [anchor] | <segment id>].
int selftestAudioCommand(const CommandArguments& arguments, AppCommandContext& context);

// The nanoseconds of a "--since"/"--until" value in seconds: truncated toward zero, clamped to
// the 64-bit range; nothing for a value that is not a number.
std::optional<int64_t> boundNanos(double seconds);

}  // namespace orlume::app
