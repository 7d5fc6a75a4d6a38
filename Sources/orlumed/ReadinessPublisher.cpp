#include "orlumed/ReadinessPublisher.hpp"

#include <exception>
#include <iterator>

namespace orlume::daemon {

ReadinessPublisher::ReadinessPublisher(Services services, ReadinessState::Permissions bootPermissions)
    : services_(std::move(services)),
      bootPermissions_(bootPermissions),
      saidPermissions_(services_.loggedPermissions.value_or(bootPermissions)),
      saidKnowsKeyboardProgram_(services_.loggedKnowsKeyboardProgram),
      saidAccessibilityBusAnswers_(services_.loggedAccessibilityBusAnswers) {}

bool ReadinessPublisher::prefetchRunning() const {
  std::lock_guard guard(mu_);
  return prefetchRunning_;
}

void ReadinessPublisher::setProgress(ModelAsset asset, double fraction) {
  std::lock_guard guard(mu_);
  progress_[asset] = fraction;
  failures_.erase(asset);
  publishLocked();
}

void ReadinessPublisher::setOutcome(ModelAsset asset, const ModelAssetState&,
                                    const std::optional<std::string>& failure) {
  // The state is measured afresh at every publish, so the reported one is not kept.
  std::lock_guard guard(mu_);
  progress_.erase(asset);
  if (failure) {
    failures_[asset] = *failure;
  } else {
    failures_.erase(asset);
  }
  publishLocked();
}

void ReadinessPublisher::setPrefetchRunning(bool running) {
  std::lock_guard guard(mu_);
  prefetchRunning_ = running;
  publishLocked();
}

void ReadinessPublisher::setRetryAt(std::optional<int64_t> retryAtNs) {
  std::lock_guard guard(mu_);
  retryAtNs_ = retryAtNs;
  publishLocked();
}

void ReadinessPublisher::setCaptureHealth(const CaptureHealthAlert& alert) {
  std::lock_guard guard(mu_);
  if (alert.isHealthy()) {
    captureHealth_.reset();
  } else {
    captureHealth_ = alert;
  }
  publishLocked();
}

void ReadinessPublisher::setCaptureWaiting(const std::optional<CaptureWaiting>& waiting) {
  std::lock_guard guard(mu_);
  captureWaiting_ = waiting;
  publishLocked();
}

void ReadinessPublisher::setScreenSkip(const std::optional<ScreenSkip>& skip) {
  std::lock_guard guard(mu_);
  if (screenSkip_ == skip) return;
  screenSkip_ = skip;
  publishLocked();
}

bool ReadinessPublisher::tick() {
  std::lock_guard guard(mu_);
  const PermissionPreflight current = services_.readPermissions();
  const bool announce =
      services_.restartAdoptsScreenGrant && !restartAnnounced_ &&
      ReadinessState::grantAdoptionRequiresRestart(bootPermissions_, ReadinessState::Permissions(current));
  if (announce) restartAnnounced_ = true;
  publishLocked(current);
  return announce;
}

void ReadinessPublisher::publish() {
  std::lock_guard guard(mu_);
  publishLocked();
}

std::optional<ReadinessState> ReadinessPublisher::lastPublished() const {
  std::lock_guard guard(mu_);
  return lastPublished_;
}

ReadinessState ReadinessPublisher::buildLocked(int64_t now, const PermissionPreflight& permissions) const {
  ReadinessState state;
  state.writtenAtNs = now;
  state.daemonPid = services_.pid;
  state.bootPermissions = bootPermissions_;
  state.permissions = ReadinessState::Permissions(permissions);
  for (const Readiness::ModelStatus& status : services_.modelStatuses()) {
    ReadinessState::Model model;
    model.asset = status.asset;
    model.state = status.state;
    if (const auto it = progress_.find(status.asset); it != progress_.end()) model.progress = it->second;
    if (const auto it = failures_.find(status.asset); it != failures_.end()) model.failure = it->second;
    if (!status.state.isPresent()) model.retryAtNs = retryAtNs_;
    state.models.push_back(std::move(model));
  }
  state.registration = services_.registration();
  state.restartPending = restartAnnounced_;
  state.captureHealth = captureHealth_;
  state.captureWaiting = captureWaiting_;
  state.screenPausesForOwnWindows = services_.screenPausesForOwnWindows;
  state.screenSkip = screenSkip_;
  if (services_.screenHeldBack) state.screenHeldBack = services_.screenHeldBack();
  if (services_.knowsKeyboardProgram) state.knowsKeyboardProgram = services_.knowsKeyboardProgram();
  if (services_.accessibilityBusAnswers) state.accessibilityBusAnswers = services_.accessibilityBusAnswers();
  return state;
}

void ReadinessPublisher::publishLocked(std::optional<PermissionPreflight> permissions) {
  const int64_t now = services_.now();
  const PermissionPreflight measured = permissions ? *permissions : services_.readPermissions();
  const ReadinessState document = buildLocked(now, measured);
  if (document.permissions != saidPermissions_ && services_.permissionLines && services_.log) {
    const std::vector<std::string> lines = services_.permissionLines(measured);
    const PermissionState ReadinessState::Permissions::*grants[] = {&ReadinessState::Permissions::screenRecording,
                                                                      &ReadinessState::Permissions::accessibility,
                                                                      &ReadinessState::Permissions::microphone};
    std::string changed;
    for (size_t i = 0; i < std::size(grants) && i < lines.size(); ++i) {
      if (document.permissions.*grants[i] != saidPermissions_.*grants[i]) changed += (changed.empty() ? "" : "; ") + lines[i];
    }
    services_.log("permissions: now " + changed);
  }
  saidPermissions_ = document.permissions;
  // A setting turned on (or off) while the daemon runs changes what the blocklist holds: the log
  // says so when it happens, not only at the next start.
  // While it cannot be told, an accessibility bus that comes or goes changes which managers are
  // still kept out (those that join the bus whatever the setting, or none).
  const bool busChangedWhileBlind = document.knowsKeyboardProgram == false && saidKnowsKeyboardProgram_ == false &&
                                    document.accessibilityBusAnswers.value_or(true) !=
                                        saidAccessibilityBusAnswers_.value_or(true);
  if (document.knowsKeyboardProgram && (document.knowsKeyboardProgram != saidKnowsKeyboardProgram_ || busChangedWhileBlind)) {
    if (saidKnowsKeyboardProgram_ && services_.keyboardProgramLine && services_.log) {
      services_.log(services_.keyboardProgramLine(*document.knowsKeyboardProgram, document.accessibilityBusAnswers));
    }
    saidKnowsKeyboardProgram_ = document.knowsKeyboardProgram;
  }
  if (document.knowsKeyboardProgram) saidAccessibilityBusAnswers_ = document.accessibilityBusAnswers;
  bool changed = true;
  if (lastPublished_) {
    ReadinessState previous = *lastPublished_;
    ReadinessState next = document;
    previous.writtenAtNs = next.writtenAtNs = 0;
    previous.daemonPid = next.daemonPid = 0;
    changed = previous != next;
  }
  const bool stale = now - lastWriteNs_ > rewriteFloorNanos;
  if (lastPublished_ && !changed && !stale) return;
  try {
    services_.write(document);
  } catch (const std::exception& error) {
    if (services_.log) services_.log(std::string("readiness: \u26A0\uFE0F FAILED to write state file: ") + error.what());
    return;
  }
  lastPublished_ = document;
  lastWriteNs_ = now;
}

}  // namespace orlume::daemon
