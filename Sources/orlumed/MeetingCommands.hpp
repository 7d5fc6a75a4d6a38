// "meetings-refresh", "meeting-resynth" and "meetings": one full meeting pass by hand (detection,
// clean-up of titles that echo the title instruction, the echo sweep and the reviews of every
// due meeting), finding meetings by title to show them, list them or have them reviewed again,
// and the list of stored meetings. They build the daemon's meeting store and synthesis worker
// and print plain lines; the review worker's log lines appear indented by two spaces. Handlers
// follow the dispatcher's contract (CommandLine.hpp).
#pragma once

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// No arguments (whatever follows is ignored); the default database.
int runMeetingsRefresh(const CommandArguments& arguments, CommandContext& context);

// Arguments: "<title substring>" [--list] [--show] [dbpath]. Exit 2 with the usage without a
// substring and without --list, and for a substring that would match every meeting.
int runMeetingResynth(const CommandArguments& arguments, CommandContext& context);

// Arguments: [--detect] [--all] [--horizon-days N] [dbpath].
int meetingsCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
