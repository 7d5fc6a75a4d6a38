// What a Wayland session's screen cast means for readiness: the screen counts as granted only
// once a cast has opened (the portal merely listing monitors grants nothing); before the first
// answer it is not determined yet; while attempts fail it is denied and capture waits, with the
// reason in the user's words, since the first failure, and with the time of the next real
// attempt. While the desktop's share dialog is open the question is open again: not determined,
// and capture waits for the user's answer. The capture thread reports each answer; readiness
// reads. Thread-safe: one mutex, never held while anything else runs.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/PermissionState.hpp"
#include "OrlumeCore/Observability/CaptureWaiting.hpp"

namespace orlume {

class ScreenCastStatus {
 public:
  ScreenCastStatus() = default;
  ScreenCastStatus(const ScreenCastStatus&) = delete;
  ScreenCastStatus& operator=(const ScreenCastStatus&) = delete;

  // What capture waits for while the desktop's share dialog is open.
  static constexpr const char* dialogWords =
      "The screen waits for you to answer the desktop\u2019s share dialog: choose the whole screen and share it.";

  // The cast is open. Returns whether what readiness shows changed.
  bool opened();
  // The portal was asked to share at `nowNs` (wall clock) and may show its share dialog: no
  // answer yet and no try due until it comes. Keeps the time a wait began, as waiting() does.
  // Returns whether what readiness shows changed.
  bool asking(int64_t nowNs);
  // An attempt failed at `nowNs` (wall clock) for `reason`; the next one is due at
  // `nextAttemptNs`, or only when the user asks again (nothing). The wait keeps the time of its
  // first failure while it lasts, whatever the reason becomes. Returns whether what readiness
  // shows changed.
  bool waiting(const std::string& reason, std::optional<int64_t> nextAttemptNs, int64_t nowNs);

  // granted, notDetermined (no answer yet, or the dialog is open again) or denied.
  PermissionState grant() const;
  // What capture waits for, while the cast is not open after an attempt.
  std::optional<CaptureWaiting> captureWaiting() const;

  // How the user's asking for the screen again reaches the cast (set once the cast's owner
  // exists); askAgain() calls it outside the lock and says whether there was one. The function
  // must not block: it may be called while a dialog of the portal is open.
  void setAskAgain(std::function<void()> ask);
  bool askAgain() const;

 private:
  mutable std::mutex mu_;
  PermissionState grant_ = PermissionState::notDetermined;  // guarded by mu_
  std::optional<CaptureWaiting> waiting_;                    // guarded by mu_
  std::function<void()> ask_;                                // guarded by mu_
};

}  // namespace orlume
