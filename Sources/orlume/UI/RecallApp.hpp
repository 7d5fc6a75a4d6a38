// App mode of the `orlume` program: the tray app. One runs per user; a second launch hands its
// ORLUME_OPEN request to the running app and ends with status 0.
#pragma once

#include "orlume/AppCommandLine.hpp"

namespace orlume::ui {

// Caps the allocator at two arenas. Frames are decoded on worker threads, each of which would
// otherwise get an arena of its own that keeps the pages of freed frames: the app then grew by
// about a megabyte per moment opened. Called before any thread starts.
void limitAllocationArenas();

// Runs the event loop until the app quits; returns the exit status.
int runRecallApp(int argc, char** argv, app::AppCommandContext& context);

}  // namespace orlume::ui
