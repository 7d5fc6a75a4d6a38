// Tells a model each time the app becomes the active application (the user comes back to it
// from another window). GUI thread only.
#pragma once

#include <functional>
#include <memory>

namespace orlume::ui {

// Calls `onActive` on the GUI thread at each activation until the returned handle is dropped.
std::shared_ptr<void> watchAppActivation(std::function<void()> onActive);

}  // namespace orlume::ui
