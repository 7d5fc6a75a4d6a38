#include "orlumed/CaptureWaitingLine.hpp"

#include <algorithm>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

namespace orlume::daemon {

namespace {

// The app's own rule for a live daemon.
constexpr double kFreshSeconds = 45.0;

std::string wholeSeconds(int64_t nanos) { return std::to_string(std::max<int64_t>(nanos, 0) / 1'000'000'000) + "s"; }

}  // namespace

DaemonStateReader systemDaemonStateReader(const XdgDirectories& directories) {
  return [directories]() -> std::optional<ReadinessState> {
    try {
      return ReadinessStateFile::read(ReadinessStateFile::url(directories));
    } catch (const std::exception&) {
      return std::nullopt;  // no data folder: no daemon writes there either
    }
  };
}

std::optional<std::string> captureWaitingLine(const std::optional<ReadinessState>& state, int64_t nowNs) {
  if (!state || !state->captureWaiting || !state->isFresh(nowNs, kFreshSeconds)) return std::nullopt;
  const CaptureWaiting& waiting = *state->captureWaiting;
  std::string next;
  if (waiting.dialogOpen) {
    next = "capture starts once you answer it";
  } else if (!waiting.nextAttemptNs) {
    next = "no new try until you ask for one (Check Again in the app\u2019s setup)";
  } else if (*waiting.nextAttemptNs <= nowNs) {
    next = "next try due now";
  } else {
    // Whole seconds rounded up: a try 0.4 s away is not "within 0s".
    next = "next try within " + wholeSeconds(*waiting.nextAttemptNs - nowNs + 999'999'999);
  }
  return "capture: \u26A0 WAITING \u2014 " + waiting.describe() + " (for " + wholeSeconds(nowNs - waiting.sinceNs) +
         ", " + next + ")";
}

PermissionState daemonScreenCastGrant(const std::optional<ReadinessState>& state, int64_t nowNs) {
  if (!state || !state->isFresh(nowNs, kFreshSeconds)) return PermissionState::notDetermined;
  return state->permissions.screenRecording;
}

std::optional<CaptureWaiting> daemonScreenCastWait(const std::optional<ReadinessState>& state, int64_t nowNs) {
  if (!state || !state->captureWaiting || !state->isFresh(nowNs, kFreshSeconds)) return std::nullopt;
  if (state->captureWaiting->cause != CaptureWaiting::Cause::screenCastUnavailable) return std::nullopt;
  return state->captureWaiting;
}

std::optional<std::string> daemonScreenHeldBack(const std::optional<ReadinessState>& state, int64_t nowNs) {
  if (!state || !state->screenHeldBack || !state->isFresh(nowNs, kFreshSeconds)) return std::nullopt;
  return state->screenHeldBack->describe(nowNs);
}

}  // namespace orlume::daemon
