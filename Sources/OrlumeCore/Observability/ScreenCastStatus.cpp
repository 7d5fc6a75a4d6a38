#include "OrlumeCore/Observability/ScreenCastStatus.hpp"

namespace orlume {

bool ScreenCastStatus::opened() {
  std::lock_guard lock(mu_);
  const bool changed = grant_ != PermissionState::granted || waiting_.has_value();
  grant_ = PermissionState::granted;
  waiting_.reset();
  return changed;
}

bool ScreenCastStatus::waiting(const std::string& reason, std::optional<int64_t> nextAttemptNs, int64_t nowNs) {
  std::lock_guard lock(mu_);
  CaptureWaiting next{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                      .message = reason,
                      .sinceNs = waiting_ ? waiting_->sinceNs : nowNs,
                      .nextAttemptNs = nextAttemptNs};
  const bool changed = grant_ != PermissionState::denied || waiting_ != next;
  grant_ = PermissionState::denied;
  waiting_ = std::move(next);
  return changed;
}

bool ScreenCastStatus::asking(int64_t nowNs) {
  std::lock_guard lock(mu_);
  CaptureWaiting next{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                      .message = dialogWords,
                      .sinceNs = waiting_ ? waiting_->sinceNs : nowNs,
                      .nextAttemptNs = std::nullopt,
                      .dialogOpen = true};
  const bool changed = grant_ != PermissionState::notDetermined || waiting_ != next;
  grant_ = PermissionState::notDetermined;
  waiting_ = std::move(next);
  return changed;
}

PermissionState ScreenCastStatus::grant() const {
  std::lock_guard lock(mu_);
  return grant_;
}

std::optional<CaptureWaiting> ScreenCastStatus::captureWaiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

void ScreenCastStatus::setAskAgain(std::function<void()> ask) {
  std::lock_guard lock(mu_);
  ask_ = std::move(ask);
}

bool ScreenCastStatus::askAgain() const {
  std::function<void()> ask;
  {
    std::lock_guard lock(mu_);
    ask = ask_;
  }
  if (!ask) return false;
  ask();
  return true;
}

}  // namespace orlume
