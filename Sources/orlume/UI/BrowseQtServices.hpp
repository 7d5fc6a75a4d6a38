// The browse model's surroundings in the running app: reads on Qt's thread pool, results and
// timers on the GUI thread's event loop, and command files in the control channel's default
// folder. Made on the GUI thread.
#pragma once

#include <QObject>

#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {

// `context` receives the main-thread work: once it is destroyed, queued work is dropped.
// `openReader` is the app's reader factory.
BrowseViewModel::Services makeBrowseQtServices(QObject* context,
                                               std::function<std::shared_ptr<DatabaseReader>()> openReader);

}  // namespace orlume::app
