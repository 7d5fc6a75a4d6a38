// The outside world of the onboarding model as plain fields a test sets: the readiness
// document, the registrations, the keyring, the daemon log, failures to throw, and a record of
// what the model did. With a manual executor and a settable wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::testing {

inline constexpr int64_t kSec = 1'000'000'000;

// A document written `ageSeconds` before `now`, everything granted and present unless changed.
inline ReadinessState readyState(int64_t now, double ageSeconds = 0) {
  ReadinessState state;
  state.writtenAtNs = now - static_cast<int64_t>(ageSeconds * 1e9);
  const auto granted = PermissionState::granted;
  state.permissions = {granted, granted, granted};
  state.bootPermissions = state.permissions;
  for (ModelAsset asset : allModelAssets()) state.models.push_back({asset, ModelAssetState::present(), {}, {}, {}});
  state.registration = DaemonLifecycle::Status::enabled;
  return state;
}

// Values as the model publishes them for a service running on a fresh, complete document.
inline app::OnboardingValues runningValues() {
  app::OnboardingValues values;
  values.state = readyState(0);
  values.health = app::ServiceHealth::running;
  values.registration = DaemonLifecycle::Status::enabled;
  return values;
}

struct FakeOnboardingWorld {
  std::optional<ReadinessState> readiness;
  DaemonLifecycle::Status service = DaemonLifecycle::Status::notRegistered;
  DaemonLifecycle::Status appAtLogin = DaemonLifecycle::Status::notRegistered;
  std::optional<std::string> storedKey;
  std::vector<std::string> logTail;
  int64_t now = 1'800'000'000 * kSec;
  DesktopSession session = DesktopSession::x11;
  // What names the windows; none: the accessibility bus on Wayland, whatever the test's own
  // environment says.
  std::optional<WindowTeller> windowTeller;
  // The model reads what names the windows from this process's session itself (a test run inside
  // a desktop's session), whatever `windowTeller` says.
  bool windowTellerOfThisSession = false;
  // The one daemon process that runs; 0: none. Only a document naming a process is checked.
  int32_t livePid = 0;
  // How the app is reached; none: the model's own default.
  std::optional<app::AppReach> reach;

  // When set, the named action throws this text (restart returns false).
  std::optional<std::string> failRegister, failUnregister, failAppLogin, failSend, failStore, failClear;
  bool failRestart = false;

  std::vector<app::SetupAction> sent;
  int restarts = 0;
  int logReads = 0;
  int readinessReads = 0;
  std::vector<std::string> logLines;

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::vector<std::weak_ptr<std::function<void()>>> activationWatches;

  // The app comes to the front: every live watch is told.
  void activateApp() {
    const auto watches = activationWatches;
    for (const auto& watch : watches) {
      if (auto call = watch.lock()) (*call)();
    }
  }
  size_t liveActivationWatches() const {
    size_t live = 0;
    for (const auto& watch : activationWatches) live += watch.expired() ? 0 : 1;
    return live;
  }

  app::OnboardingServices services() {
    auto fail = [](const std::optional<std::string>& why) {
      if (why) throw std::runtime_error(*why);
    };
    return app::OnboardingServices{
        .readReadiness =
            [this] {
              ++readinessReads;
              return readiness;
            },
        .serviceStatus = [this] { return service; },
        .appAtLoginStatus = [this] { return appAtLogin; },
        .registerService =
            [this, fail] {
              fail(failRegister);
              service = DaemonLifecycle::Status::enabled;
            },
        .unregisterService =
            [this, fail] {
              fail(failUnregister);
              service = DaemonLifecycle::Status::notRegistered;
            },
        .registerAppAtLogin =
            [this, fail] {
              fail(failAppLogin);
              appAtLogin = DaemonLifecycle::Status::enabled;
            },
        .unregisterAppAtLogin =
            [this, fail] {
              fail(failAppLogin);
              appAtLogin = DaemonLifecycle::Status::notRegistered;
            },
        .restartService =
            [this] {
              ++restarts;
              if (failRestart) throw std::runtime_error("the service manager did not restart the service");
            },
        .sendSetupCommand =
            [this, fail](app::SetupAction action) {
              fail(failSend);
              sent.push_back(action);
            },
        .hasStoredKey = [this] { return storedKey.has_value(); },
        .storeKey =
            [this, fail](const std::string& key) {
              fail(failStore);
              // As the keyring source does: trimmed, and nothing left removes the item.
              const auto first = key.find_first_not_of(" \t\r\n");
              if (first == std::string::npos) storedKey.reset();
              else storedKey = key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1);
            },
        .clearKey =
            [this, fail] {
              fail(failClear);
              storedKey.reset();
            },
        .daemonLogTail =
            [this] {
              ++logReads;
              return logTail;
            },
        .now = [this] { return now; },
        .log = [this](std::string_view line) { logLines.emplace_back(line); },
        .executor = executor,
        .watchAppActivation = [this](std::function<void()> onActive) -> std::shared_ptr<void> {
          auto call = std::make_shared<std::function<void()>>(std::move(onActive));
          activationWatches.push_back(call);
          return call;
        },
        .session = session,
        .windowTeller = windowTellerOfThisSession
                            ? std::nullopt
                            : std::optional(windowTeller.value_or(session == DesktopSession::wayland
                                                                      ? WindowTeller::accessibilityBus
                                                                      : WindowTeller::xServer)),
        .reach = reach ? std::function<app::AppReach()>([this] { return *reach; }) : std::function<app::AppReach()>(),
        .processAlive = [this](int32_t pid) { return pid == livePid; }};
  }

  std::shared_ptr<app::OnboardingModel> makeModel() { return app::OnboardingModel::make(services()); }
};

}  // namespace orlume::testing
