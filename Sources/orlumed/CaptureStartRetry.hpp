// Start attempts of the daemon's capture: the store opened with the master key. At login the
// keyring is often unlocked, or the session bus comes up, moments after the user service
// starts, so a failed attempt is not the end: attempts repeat with a back-off from 1 s doubling
// up to 60 s. While the failure is one the key service itself can report cleared (a session
// bus, a keyring service, a locked keyring), that service is asked every second, without any
// prompt, and the next attempt comes as soon as the condition changed. One log line per change
// of cause; what capture waits for is shown (readiness) until an attempt succeeds.
// Runs on the caller's thread; the services are called from it only.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

#include "OrlumeCore/Crypto/KeyStoreError.hpp"
#include "OrlumeCore/Observability/CaptureWaiting.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

struct CaptureStartServices {
  std::function<void()> attempt;                      // throws what stands in the way
  std::function<KeyServiceCondition()> keyCondition;  // never prompts; may be empty
  std::function<void(const std::optional<CaptureWaiting>&)> show;  // nothing once started
  LoopSleep sleep;
  std::function<int64_t()> now;  // wall-clock nanoseconds
  Log log;
};

class CaptureStartRetry {
 public:
  static constexpr std::chrono::seconds firstBackOff{1};
  static constexpr std::chrono::seconds longestBackOff{60};
  static constexpr std::chrono::seconds conditionPollInterval{1};

  // The cause of a failed attempt: the key service's condition for a KeyStoreError, the
  // database otherwise.
  static CaptureWaiting::Cause causeOf(const std::exception& error);

  // Attempts until one succeeds (true) or `stop` is requested (false). Shows nothing when the
  // first attempt succeeds.
  static bool startWhenPossible(const CaptureStartServices& services, std::stop_token stop);
};

}  // namespace orlume::daemon
