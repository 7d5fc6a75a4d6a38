// The view models' executor in the running app: worker tasks on Qt's global thread pool, main
// tasks queued to the GUI thread's event loop, timers as QTimer, activation as the
// application's state turning active. Make it on the GUI thread, after the QApplication.
#pragma once

#include "orlume/AppCore/ModelExecutor.hpp"

namespace orlume::ui {

app::ModelExecutor qtModelExecutor();

}  // namespace orlume::ui
