// The views that watch a model: each gets called after every change the model publishes, also
// when a value was assigned unchanged, so a view never has to compare. Main thread only.
#pragma once

#include <functional>
#include <map>

namespace orlume::app {

class ChangeListeners {
 public:
  using Listener = std::function<void()>;

  // The id to remove it with.
  int add(Listener listener) {
    listeners_[++lastId_] = std::move(listener);
    return lastId_;
  }
  void remove(int id) { listeners_.erase(id); }

  // A listener may remove itself or others while being told.
  void notify() const {
    const auto copy = listeners_;
    for (const auto& [id, listener] : copy) {
      if (listener) listener();
    }
  }

 private:
  std::map<int, Listener> listeners_;
  int lastId_ = 0;
};

}  // namespace orlume::app
