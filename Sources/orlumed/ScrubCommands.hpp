// "scrub-sensitive": takes card numbers out of what the store already holds, the stored screen
// text first and then the video chunks that show the affected moments, or with "--dry-run"
// only says what it would do. Runs on the caller's thread and blocks until done.
#pragma once

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: [dbpath] [--dry-run] in any order; the path is the first argument not beginning
// with "--", else the default database. A dry run opens the store read-only. Exits
// exitFailure when at least one chunk could not be rewritten (its old file is kept and the next
// run tries it again), else exitSuccess.
int scrubSensitiveCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
