// Runs an action once when the scope ends, whichever way it ends: the removal of a decrypted
// temporary copy after a job used it. A failing action is ignored, since the scope may be
// ending with an error of its own that matters more. Header-only; one scope, one thread.
#pragma once

#include <functional>

namespace orlume {

struct ScopeExit {
  std::function<void()> action;

  ScopeExit() = default;
  explicit ScopeExit(std::function<void()> action) : action(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (!action) return;
    try {
      action();
    } catch (...) {
    }
  }
};

}  // namespace orlume
