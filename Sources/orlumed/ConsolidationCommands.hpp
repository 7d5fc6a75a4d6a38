// "consolidate-preview" and "reconsolidate": trying the daily prompt on one day of real data
// without storing anything, and asking the running daemon to write chosen days again through
// command files. Handlers follow the dispatcher's contract (CommandLine.hpp).
#pragma once

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: <YYYY-MM-DD>... or --last N. Writes one command file per valid day into the
// control channel; days that are not dates are refused and named, never sent. Opens no store.
int reconsolidateCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
