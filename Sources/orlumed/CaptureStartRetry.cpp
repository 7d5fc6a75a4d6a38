#include "orlumed/CaptureStartRetry.hpp"

#include <algorithm>
#include <string>

namespace orlume::daemon {

namespace {

using Cause = CaptureWaiting::Cause;

// The key-service condition whose clearing ends the wait early; nothing for causes that only
// the back-off retries.
std::optional<KeyServiceCondition> watchedCondition(Cause cause) {
  switch (cause) {
    case Cause::keyringLocked: return KeyServiceCondition::keyringLocked;
    case Cause::noSessionBus: return KeyServiceCondition::noSessionBus;
    case Cause::noKeyService: return KeyServiceCondition::noKeyService;
    case Cause::keyStoreFailed:
    case Cause::databaseUnavailable:
    case Cause::screenCastUnavailable: return std::nullopt;
  }
  return std::nullopt;
}

std::string secondsText(std::chrono::nanoseconds duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + "s";
}

}  // namespace

Cause CaptureStartRetry::causeOf(const std::exception& error) {
  const auto* keyError = dynamic_cast<const KeyStoreError*>(&error);
  if (keyError == nullptr) return Cause::databaseUnavailable;
  switch (keyError->condition()) {
    case KeyServiceCondition::keyringLocked: return Cause::keyringLocked;
    case KeyServiceCondition::noSessionBus: return Cause::noSessionBus;
    case KeyServiceCondition::noKeyService: return Cause::noKeyService;
    case KeyServiceCondition::usable: return Cause::keyStoreFailed;
  }
  return Cause::keyStoreFailed;
}

bool CaptureStartRetry::startWhenPossible(const CaptureStartServices& services, std::stop_token stop) {
  std::optional<CaptureWaiting> waiting;
  std::chrono::nanoseconds backOff = firstBackOff;
  int attempts = 0;
  while (!stop.stop_requested()) {
    ++attempts;
    try {
      services.attempt();
      if (waiting) {
        services.log("capture engine can start now, after " + std::to_string(attempts) + " attempts (" +
                     std::string(CaptureWaiting::words(waiting->cause)) + " no more)");
        services.show(std::nullopt);
      }
      return true;
    } catch (const std::exception& error) {
      const Cause cause = causeOf(error);
      const int64_t now = services.now();
      const bool changed = !waiting || waiting->cause != cause || waiting->message != error.what();
      if (!waiting || waiting->cause != cause) {
        backOff = firstBackOff;
        waiting = CaptureWaiting{.cause = cause, .message = error.what(), .sinceNs = now};
      }
      waiting->message = error.what();
      waiting->nextAttemptNs = now + backOff.count();
      if (changed) {
        services.log(std::string("capture engine FAILED to start: ") + error.what() + " \u2014 waiting (" +
                     std::string(CaptureWaiting::words(cause)) + "), trying again with a back-off of up to " +
                     secondsText(longestBackOff));
      }
      services.show(waiting);
    }

    // Wait for the back-off; a watched condition that changes ends the wait at once.
    const std::optional<KeyServiceCondition> watched = watchedCondition(waiting->cause);
    std::chrono::nanoseconds waited{0};
    while (waited < backOff && !stop.stop_requested()) {
      const std::chrono::nanoseconds step =
          watched && services.keyCondition ? std::min<std::chrono::nanoseconds>(conditionPollInterval, backOff - waited)
                                           : backOff - waited;
      services.sleep(step, stop);
      waited += step;
      if (watched && services.keyCondition && services.keyCondition() != *watched) break;
    }
    backOff = std::min<std::chrono::nanoseconds>(backOff * 2, longestBackOff);
  }
  return false;
}

}  // namespace orlume::daemon
