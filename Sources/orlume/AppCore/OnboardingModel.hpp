// The app's picture of whether the capture service is set up and alive, shared by the setup
// wizard and the settings window, and the one place through which they act on it. It reads the
// daemon's readiness file, the systemd registrations, the keyring and, while the service does
// not report, the tail of the daemon's log; it derives one service health. Actions register or
// restart the service, switch the app's autostart entry, send setup commands and store or remove
// the language-model key; a failed action leaves a sentence in actionError, never an alert.
// Lives on the main thread; every read and action runs on the executor's worker and its result
// comes back to the main thread, where a result older than one already applied is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/DaemonLife.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AppReach.hpp"

namespace orlume::app {

// `stopped`: the process that wrote the last report is gone (a stop, a crash); `stale`: its
// report aged while nothing tells that its process went (it may hang).
enum class ServiceHealth { running, registeredStarting, requiresApproval, notRegistered, stale, restarting, stopped };

std::string_view toString(ServiceHealth health);

using SetupAction = ControlChannel::SetupCommand::Action;

// What the model reaches outside the app. Every function may block and is called on the
// executor's worker only; the throwing ones throw the outside call's error.
struct OnboardingServices {
  std::function<std::optional<ReadinessState>()> readReadiness;  // never throws
  std::function<DaemonLifecycle::Status()> serviceStatus;       // never throws
  std::function<DaemonLifecycle::Status()> appAtLoginStatus;    // never throws
  std::function<void()> registerService;
  std::function<void()> unregisterService;
  std::function<void()> registerAppAtLogin;
  std::function<void()> unregisterAppAtLogin;
  std::function<void()> restartService;  // throws std::runtime_error with a sentence for the user
  std::function<void(SetupAction)> sendSetupCommand;
  std::function<bool()> hasStoredKey;  // never throws
  std::function<void(const std::string&)> storeKey;
  std::function<void()> clearKey;
  // The last lines of the daemon's log, oldest first; empty when there is none. Never throws.
  std::function<std::vector<std::string>()> daemonLogTail;
  std::function<int64_t()> now;                   // wall-clock nanoseconds since 1970
  std::function<void(std::string_view)> log;      // the app's log (standard error)
  std::shared_ptr<AppExecutor> executor;
  // Calls the function on the main thread each time the app becomes the active one, until the
  // returned handle is dropped.
  std::function<std::shared_ptr<void>(std::function<void()>)> watchAppActivation;
  // The kind of session the app runs in (the daemon shares it); nothing: this process's.
  std::optional<DesktopSession> session{};
  // What tells which window has the keyboard and its title; nothing: this process's session's.
  std::optional<WindowTeller> windowTeller{};
  // How the user reaches the app now (tray, hot key); called on the main thread at every
  // read. None: a tray and Alt+Space.
  std::function<AppReach()> reach{};
  // Whether the daemon's process still runs (DaemonLife). None: the readiness file's age alone
  // tells a running daemon.
  DaemonLife::ProcessCheck processAlive{};
};

// The published values; every change is told to the listeners (a read finding the same, nobody).
struct OnboardingValues {
  std::optional<ReadinessState> state;  // the last readiness document read; none when missing
  DaemonLifecycle::Status registration = DaemonLifecycle::Status::unknown;
  ServiceHealth health = ServiceHealth::notRegistered;
  std::optional<std::string> actionError;
  bool hasSynthesisKey = false;
  DaemonLifecycle::Status appAtLogin = DaemonLifecycle::Status::unknown;
  // The service has been registered and silent for startTimeoutSeconds or more.
  bool startStalled = false;
  // The daemon log's last lines, read while the service is stalled or stale; else empty.
  std::vector<std::string> daemonLog;
  // Which words and fixes apply: the screen comes from the X display or the desktop portal.
  DesktopSession session = DesktopSession::x11;
  // On a Wayland session: sway runs it, and tells which window has the keyboard itself.
  bool sway = false;
  // Where the wizard's words may send the user back to the app.
  AppReach reach;

  // Running, a readiness document at hand and setup complete in it.
  bool allReady() const;
  // Running, and nothing in setup waits for the user: every grant capture needs on this session
  // given, no restart pending. A model still downloading, or one the user went on without, does
  // not hold setup open; nor does accessibility on X11.
  bool setupFinished() const;
  // What names the windows here: the X server, sway, or the accessibility bus.
  WindowTeller teller() const;

  bool operator==(const OnboardingValues&) const = default;
};

// The action whose failure the model's actionError reports.
enum class OnboardingAction {
  registerService,
  unregisterService,
  openAppAtLogin,
  stopAppAtLogin,
  requestScreenRecording,
  requestMicrophone,
  requestAccessibility,
  retryPrefetch,
  restartService,
  saveKey,
  removeKey,
};

// Whether what a failed action's sentence reports is over in these values: the service it could
// not start or register runs, the grant it asked for is given, the model it retried is there,
// the registration or key it changed is as wanted. Pure.
bool failureOutlived(OnboardingAction action, const OnboardingValues& values);

class OnboardingModel : public std::enable_shared_from_this<OnboardingModel> {
 public:
  static constexpr double freshSeconds = DaemonLife::freshSeconds;
  static constexpr std::chrono::milliseconds pollInterval{1000};
  // A registered daemon that has not written its readiness file after this long will not do
  // so by itself (it cannot find its data folder, or dies at start).
  static constexpr double startTimeoutSeconds = 30;
  static constexpr double reactivationWindowSeconds = 300;
  static constexpr double restartSpacingSeconds = 8;

  static std::shared_ptr<OnboardingModel> make(OnboardingServices services);

  const OnboardingValues& values() const { return values_; }
  ChangeObservers& listeners() { return listeners_; }

  // Refreshes at once, then every second, and watches the app's activation; a second call
  // replaces the timer and keeps the one activation watch. stopPolling ends both.
  void startPolling();
  void stopPolling();
  bool isPolling() const { return polling_; }

  // Reads everything again; `then` runs on the main thread once this read, or a newer one
  // that finished first, is what the values hold.
  void refresh(std::function<void()> then = {});

  // Pure but for `processAlive`. A daemon that runs (DaemonLife::runs: a document 0 to 45 s old,
  // both ends included, whose process is still there) wins: restarting or running; so does a
  // fresh document that announced a restart, while its process is replaced. Otherwise the
  // registration decides; a report whose process is known to be gone is a stopped service, not
  // one that does not respond. A write time in the future, or so far off that the difference leaves
  // 64 bits, is not fresh.
  static ServiceHealth deriveHealth(const std::optional<ReadinessState>& state, DaemonLifecycle::Status registration,
                                    int64_t nowNs, const DaemonLife::ProcessCheck& processAlive = {});

  // A fix for the screen made after the daemon started (say, DISPLAY imported into the user
  // manager) reaches it only at a restart: when the user comes back to the app within 300 s of
  // asking, and a fresh report still shows no screen access, restart the service (at most once
  // per 8 s). Never on a Wayland session: there the daemon asks the portal again itself, and a
  // restart would close the portal's dialog the user may be answering.
  void adoptScreenRecordingGrantOnReactivation();

  void registerService();
  void unregisterService();
  void setAppAtLogin(bool on);
  void send(SetupAction action);
  void restartService();
  void saveSynthesisKey(const std::string& key);
  void removeSynthesisKey();

  OnboardingModel(const OnboardingModel&) = delete;
  OnboardingModel& operator=(const OnboardingModel&) = delete;

 private:
  struct ReadResult;
  explicit OnboardingModel(OnboardingServices services);

  void apply(uint64_t sequence, ReadResult result, const std::function<void()>& then);
  // Runs `call` on the worker; its error (or none) becomes actionError on the main thread,
  // then `afterwards` runs there.
  // A failure's sentence stays until the next action succeeds or a read finds what it reported
  // gone (failureOutlived), so that it is not left beside a page that says otherwise.
  void runAction(OnboardingAction action, std::function<void()> call,
                 std::function<std::string(const std::string&)> failure, std::function<void()> afterwards);
  void dropOutlivedFailure();
  void refreshKeyPresence();
  void publish() {
    published_ = values_;
    listeners_.notify();
  }

  OnboardingServices services_;
  OnboardingValues values_;
  // What the listeners were last told: a read that finds the same tells nobody, so that the
  // windows showing it do no work each second while nothing changes.
  std::optional<OnboardingValues> published_;
  ChangeObservers listeners_;
  void schedulePoll(uint64_t generation);

  bool polling_ = false;
  uint64_t pollGeneration_ = 0;  // a poll scheduled under an older generation does nothing
  std::shared_ptr<void> activationWatch_;
  uint64_t lastIssued_ = 0;
  uint64_t lastApplied_ = 0;
  std::optional<OnboardingAction> failedAction_;  // what actionError reports, while it is set
  std::optional<int64_t> silentSinceNs_;  // first read that found the service registered and silent
  std::optional<int64_t> screenRecRequestedAtNs_;
  std::optional<int64_t> lastScreenRecKickAtNs_;
};

}  // namespace orlume::app
