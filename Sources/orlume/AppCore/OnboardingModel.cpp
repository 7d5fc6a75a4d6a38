#include "orlume/AppCore/OnboardingModel.hpp"

#include <cstdlib>

#include <exception>
#include <stdexcept>
#include <utility>

#include "OrlumeCore/Common/ExceptionText.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"

namespace orlume::app {

namespace {

constexpr double kNanosPerSecond = 1e9;

// Seconds from `earlierNs` to `laterNs`, without a 64-bit overflow for any pair.
double secondsBetween(int64_t earlierNs, int64_t laterNs) {
  return (static_cast<long double>(laterNs) - static_cast<long double>(earlierNs)) / kNanosPerSecond;
}

}  // namespace

std::string_view toString(ServiceHealth health) {
  switch (health) {
    case ServiceHealth::running: return "running";
    case ServiceHealth::registeredStarting: return "registeredStarting";
    case ServiceHealth::requiresApproval: return "requiresApproval";
    case ServiceHealth::notRegistered: return "notRegistered";
    case ServiceHealth::stale: return "stale";
    case ServiceHealth::restarting: return "restarting";
    case ServiceHealth::stopped: return "stopped";
  }
  return "notRegistered";
}

bool OnboardingValues::allReady() const {
  return health == ServiceHealth::running && state && state->setupComplete();
}

bool OnboardingValues::setupFinished() const {
  return health == ServiceHealth::running && !onboardingNeeded(state, session);
}

WindowTeller OnboardingValues::teller() const {
  if (session != DesktopSession::wayland) return WindowTeller::xServer;
  return sway ? WindowTeller::sway : WindowTeller::accessibilityBus;
}

bool failureOutlived(OnboardingAction action, const OnboardingValues& values) {
  using Status = DaemonLifecycle::Status;
  using P = ReadinessState::Permissions;
  const auto unregistered = [](Status status) { return status == Status::notRegistered || status == Status::notFound; };
  const auto granted = [&values](PermissionState P::*which) {
    return values.state && values.state->permissions.*which == PermissionState::granted;
  };
  switch (action) {
    case OnboardingAction::registerService:
    case OnboardingAction::restartService: return values.health == ServiceHealth::running;
    case OnboardingAction::unregisterService: return unregistered(values.registration);
    case OnboardingAction::openAppAtLogin: return values.appAtLogin == Status::enabled;
    case OnboardingAction::stopAppAtLogin: return unregistered(values.appAtLogin);
    case OnboardingAction::requestScreenRecording: return granted(&P::screenRecording);
    case OnboardingAction::requestMicrophone: return granted(&P::microphone);
    case OnboardingAction::requestAccessibility: return granted(&P::accessibility);
    case OnboardingAction::retryPrefetch: return values.state && values.state->allModelsPresent();
    case OnboardingAction::saveKey: return values.hasSynthesisKey;
    case OnboardingAction::removeKey: return !values.hasSynthesisKey;
  }
  return false;
}

struct OnboardingModel::ReadResult {
  std::optional<ReadinessState> state;
  DaemonLifecycle::Status registration = DaemonLifecycle::Status::unknown;
  int64_t nowNs = 0;
  bool hasSynthesisKey = false;
  DaemonLifecycle::Status appAtLogin = DaemonLifecycle::Status::unknown;
  std::vector<std::string> daemonLog;
};

std::shared_ptr<OnboardingModel> OnboardingModel::make(OnboardingServices services) {
  return std::shared_ptr<OnboardingModel>(new OnboardingModel(std::move(services)));
}

OnboardingModel::OnboardingModel(OnboardingServices services) : services_(std::move(services)) {
  values_.session = services_.session.value_or(currentDesktopSession());
  values_.sway = services_.windowTeller.value_or(chooseWindowTeller(
                    values_.session, [](std::string_view name) -> std::optional<std::string> {
                      const char* value = std::getenv(std::string(name).c_str());
                      return value ? std::optional<std::string>(value) : std::nullopt;
                    })) == WindowTeller::sway;
  if (services_.reach) values_.reach = services_.reach();
}

ServiceHealth OnboardingModel::deriveHealth(const std::optional<ReadinessState>& state,
                                            DaemonLifecycle::Status registration, int64_t nowNs,
                                            const DaemonLife::ProcessCheck& processAlive) {
  using Status = DaemonLifecycle::Status;
  if (DaemonLife::runs(state, nowNs, processAlive)) {
    return state->restartPending ? ServiceHealth::restarting : ServiceHealth::running;
  }
  // The daemon that announced a restart is gone on purpose; its successor writes anew shortly.
  if (state && state->restartPending && state->isFresh(nowNs, freshSeconds)) return ServiceHealth::restarting;
  if (registration == Status::requiresApproval) return ServiceHealth::requiresApproval;
  if (!state) return registration == Status::enabled ? ServiceHealth::registeredStarting : ServiceHealth::notRegistered;
  // The process that wrote the report is gone: the service stopped (cleanly or not; its log
  // says which), which is no hang. One that went to restart and has no successor long after
  // does not respond.
  if (!state->restartPending && state->daemonPid > 0 && processAlive && !processAlive(state->daemonPid)) {
    return ServiceHealth::stopped;
  }
  return ServiceHealth::stale;
}

void OnboardingModel::startPolling() {
  polling_ = true;
  const uint64_t generation = ++pollGeneration_;
  refresh();
  schedulePoll(generation);
  if (!activationWatch_ && services_.watchAppActivation) {
    std::weak_ptr<OnboardingModel> weak = weak_from_this();
    activationWatch_ = services_.watchAppActivation([weak] {
      if (auto self = weak.lock()) self->adoptScreenRecordingGrantOnReactivation();
    });
  }
}

void OnboardingModel::schedulePoll(uint64_t generation) {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  services_.executor->onMainAfter(pollInterval.count(), [weak, generation] {
    auto self = weak.lock();
    if (!self || !self->polling_ || self->pollGeneration_ != generation) return;
    self->refresh();
    self->schedulePoll(generation);
  });
}

void OnboardingModel::stopPolling() {
  polling_ = false;
  ++pollGeneration_;
  activationWatch_.reset();
}

void OnboardingModel::refresh(std::function<void()> then) {
  const uint64_t sequence = ++lastIssued_;
  // The log is worth reading only while the service keeps silent; the rest of the time it is
  // one file read saved per second.
  const bool wantLog = silentSinceNs_.has_value() || values_.health == ServiceHealth::stale ||
                       values_.health == ServiceHealth::stopped;
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  const OnboardingServices& s = services_;
  services_.executor->inBackground([weak, sequence, wantLog, s, then = std::move(then)] {
    ReadResult result;
    result.state = s.readReadiness();
    result.registration = s.serviceStatus();
    result.nowNs = s.now();
    result.hasSynthesisKey = s.hasStoredKey();
    result.appAtLogin = s.appAtLoginStatus();
    if (wantLog && s.daemonLogTail) result.daemonLog = s.daemonLogTail();
    s.executor->onMain([weak, sequence, result = std::move(result), then]() mutable {
      if (auto self = weak.lock()) self->apply(sequence, std::move(result), then);
    });
  });
}

void OnboardingModel::apply(uint64_t sequence, ReadResult result, const std::function<void()>& then) {
  if (sequence <= lastApplied_) {
    // A newer read is already on screen; whoever waited for this one goes on with those values
    // (the wizard's start step must not be lost to a poll that finished first).
    if (then) then();
    return;
  }
  lastApplied_ = sequence;
  values_.state = std::move(result.state);
  values_.registration = result.registration;
  values_.health = deriveHealth(values_.state, values_.registration, result.nowNs, services_.processAlive);
  values_.hasSynthesisKey = result.hasSynthesisKey;
  values_.appAtLogin = result.appAtLogin;
  if (services_.reach) values_.reach = services_.reach();

  // Registered but no readiness file at all: the daemon may be starting, or may never report.
  if (values_.health == ServiceHealth::registeredStarting) {
    if (!silentSinceNs_) silentSinceNs_ = result.nowNs;
    values_.startStalled = secondsBetween(*silentSinceNs_, result.nowNs) >= startTimeoutSeconds;
  } else {
    silentSinceNs_.reset();
    values_.startStalled = false;
  }
  const bool showLog = values_.startStalled || values_.health == ServiceHealth::stale ||
                       values_.health == ServiceHealth::stopped;
  values_.daemonLog = showLog ? std::move(result.daemonLog) : std::vector<std::string>{};
  dropOutlivedFailure();
  if (!published_ || *published_ != values_) publish();
  if (then) then();
}

void OnboardingModel::adoptScreenRecordingGrantOnReactivation() {
  if (!screenRecRequestedAtNs_ || values_.session == DesktopSession::wayland) return;
  const int64_t now = services_.now();
  if (secondsBetween(*screenRecRequestedAtNs_, now) >= reactivationWindowSeconds) return;
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  refresh([weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto& state = self->values_.state;
    const int64_t at = self->services_.now();
    if (!DaemonLife::runs(state, at, self->services_.processAlive)) return;
    if (state->permissions.screenRecording == PermissionState::granted) return;
    if (self->lastScreenRecKickAtNs_ &&
        secondsBetween(*self->lastScreenRecKickAtNs_, at) < restartSpacingSeconds) {
      return;
    }
    self->lastScreenRecKickAtNs_ = at;
    if (self->services_.log) {
      self->services_.log(
          "Orlume: returned to the app during the screen-access check \u2014 kicking daemon to adopt it (#177).");
    }
    self->restartService();
  });
}

void OnboardingModel::dropOutlivedFailure() {
  if (!values_.actionError || !failedAction_ || !failureOutlived(*failedAction_, values_)) return;
  values_.actionError.reset();
  failedAction_.reset();
}

void OnboardingModel::runAction(OnboardingAction action, std::function<void()> call,
                                std::function<std::string(const std::string&)> failure,
                                std::function<void()> afterwards) {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  const std::shared_ptr<AppExecutor> executor = services_.executor;
  executor->inBackground([weak, executor, action, call = std::move(call), failure = std::move(failure),
                       afterwards = std::move(afterwards)] {
    std::optional<std::string> error;
    try {
      call();
    } catch (...) {
      error = failure(exceptionText(std::current_exception()));
    }
    executor->onMain([weak, action, error, afterwards] {
      auto self = weak.lock();
      if (!self) return;
      self->values_.actionError = error;
      self->failedAction_ = error ? std::optional(action) : std::nullopt;
      self->publish();
      if (afterwards) afterwards();
    });
  });
}

void OnboardingModel::registerService() {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  runAction(OnboardingAction::registerService, services_.registerService,
            [](const std::string& why) { return "Couldn\u2019t register the capture service: " + why; },
            [weak] {
              if (auto self = weak.lock()) self->refresh();
            });
}

void OnboardingModel::unregisterService() {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  runAction(OnboardingAction::unregisterService, services_.unregisterService,
            [](const std::string& why) { return "Couldn\u2019t turn off capture at login: " + why; },
            [weak] {
              if (auto self = weak.lock()) self->refresh();
            });
}

void OnboardingModel::setAppAtLogin(bool on) {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  runAction(on ? OnboardingAction::openAppAtLogin : OnboardingAction::stopAppAtLogin,
            on ? services_.registerAppAtLogin : services_.unregisterAppAtLogin,
            [on](const std::string& why) {
              return std::string("Couldn\u2019t ") + (on ? "enable" : "disable") + " opening Orlume at login: " + why;
            },
            [weak] {
              if (auto self = weak.lock()) self->refresh();
            });
}

void OnboardingModel::send(SetupAction action) {
  // Remembered whether or not the command then reaches the daemon: the user did ask.
  if (action == SetupAction::requestScreenRecording) screenRecRequestedAtNs_ = services_.now();
  const auto sendCommand = services_.sendSetupCommand;
  const OnboardingAction kind = action == SetupAction::requestScreenRecording ? OnboardingAction::requestScreenRecording
                                : action == SetupAction::requestMicrophone    ? OnboardingAction::requestMicrophone
                                : action == SetupAction::requestAccessibility ? OnboardingAction::requestAccessibility
                                                                              : OnboardingAction::retryPrefetch;
  runAction(kind, [sendCommand, action] { sendCommand(action); },
            [](const std::string& why) { return "Couldn\u2019t reach the capture service: " + why; }, {});
}

void OnboardingModel::restartService() {
  runAction(OnboardingAction::restartService, services_.restartService,
            [](const std::string& why) { return "Couldn\u2019t restart the capture service: " + why; }, {});
}

void OnboardingModel::refreshKeyPresence() {
  // Through the sequence, so that a poll started before the change cannot bring back the old
  // answer.
  const uint64_t sequence = ++lastIssued_;
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  const OnboardingServices& s = services_;
  services_.executor->inBackground([weak, sequence, s] {
    const bool present = s.hasStoredKey();
    s.executor->onMain([weak, sequence, present] {
      auto self = weak.lock();
      if (!self || sequence <= self->lastApplied_) return;
      self->lastApplied_ = sequence;
      self->values_.hasSynthesisKey = present;
      self->dropOutlivedFailure();
      self->publish();
    });
  });
}

void OnboardingModel::saveSynthesisKey(const std::string& key) {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  const auto store = services_.storeKey;
  runAction(OnboardingAction::saveKey, [store, key] { store(key); },
            [](const std::string& why) { return "Couldn\u2019t save the key: " + why; },
            [weak] {
              if (auto self = weak.lock()) self->refreshKeyPresence();
            });
}

void OnboardingModel::removeSynthesisKey() {
  std::weak_ptr<OnboardingModel> weak = weak_from_this();
  runAction(OnboardingAction::removeKey, services_.clearKey, [](const std::string& why) { return "Couldn\u2019t remove the key: " + why; },
            [weak] {
              if (auto self = weak.lock()) self->refreshKeyPresence();
            });
}

}  // namespace orlume::app
