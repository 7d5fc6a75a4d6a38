// App mode of the `orlume` program: the tray app. One runs per user; a second launch hands its
// ORLUME_OPEN request to the running app and ends with status 0.
#pragma once

#include "orlume/AppCommandLine.hpp"

namespace orlume::ui {

// Caps the allocator at two arenas, and gives every block of 4 MiB or more pages of its own that
// go back to the system when it is freed. Frames are decoded on worker threads, each of which
// would otherwise get an arena of its own that keeps the pages of freed frames: the app then grew
// by about a megabyte per moment opened. And a 4K frame (33 MB) is just under the size up to
// which the allocator raises its own threshold after the first such frame is freed: from then on
// frames were carved from the arenas, whose freed holes stayed resident between frames. Called
// before any thread starts.
void limitAllocationArenas();

// Runs the event loop until the app quits; returns the exit status.
int runRecallApp(int argc, char** argv, app::AppCommandContext& context);

}  // namespace orlume::ui
