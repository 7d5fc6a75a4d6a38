// The browse model's surroundings in the running app: reads on Qt's thread pool and their
// results on the GUI thread's event loop, command files in the control channel's default
// folder, the user's current calendar and the system log. Made on the GUI thread.
#pragma once

#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {

// `openReader` is the app's reader factory.
BrowseViewModel::Services makeBrowseQtServices(std::function<std::shared_ptr<DatabaseReader>()> openReader);

}  // namespace orlume::app
