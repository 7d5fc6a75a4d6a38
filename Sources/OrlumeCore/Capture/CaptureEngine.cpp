#include "OrlumeCore/Capture/CaptureEngine.hpp"

#include <condition_variable>
#include <cstdio>
#include <stdexcept>

namespace orlume {

using namespace std::chrono_literals;

CaptureEngine::Config::Config(double idleThresholdSeconds, std::chrono::nanoseconds pollInterval,
                              int64_t audioIdleSignalWindowNanos, int64_t contentProbeIntervalNanos,
                              std::chrono::nanoseconds audioSuperviseInterval, int64_t cycleStallThresholdNanos,
                              int64_t phaseTimeoutNanos, std::chrono::nanoseconds degradedPollInterval)
    : idleThresholdSeconds(idleThresholdSeconds),
      pollInterval(pollInterval),
      audioIdleSignalWindowNanos(audioIdleSignalWindowNanos),
      contentProbeIntervalNanos(contentProbeIntervalNanos),
      audioSuperviseInterval(audioSuperviseInterval),
      cycleStallThresholdNanos(cycleStallThresholdNanos),
      phaseTimeoutNanos(phaseTimeoutNanos),
      degradedPollInterval(degradedPollInterval) {}

const CaptureEngine::Config& CaptureEngine::Config::defaults() {
  static const Config config(90.0, 2s, 30'000'000'000, 5'000'000'000, 1s, 30'000'000'000, 15'000'000'000, 30s);
  return config;
}

CaptureEngine::CaptureEngine(Services services, Config config)
    : services_(std::move(services)), config_(config) {
  const auto& s = services_;
  if (!s.coordinator || !s.ocrWorker || !s.context || !s.secureField || !s.idleSeconds || !s.isLocked ||
      !s.isPaused || !s.screenRecordingGranted || !s.now || !s.sleep) {
    throw std::invalid_argument(
        "CaptureEngine needs a coordinator, an OCR worker, a context provider, a secure-field detector, the idle, "
        "lock, pause and permission readings, a clock and a sleep");
  }
}

CaptureEngine::~CaptureEngine() { stop(); }

void CaptureEngine::defaultSleep(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  wake.wait_for(lock, stop, duration, [] { return false; });
}

void CaptureEngine::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

void CaptureEngine::start(std::optional<int64_t> maxCycles) {
  stop();
  loop_ = std::jthread([this, maxCycles](std::stop_token stop) { run(maxCycles, stop); });
}

void CaptureEngine::stop() {
  if (!loop_.joinable()) return;
  loop_.request_stop();
  loop_.join();
}

void CaptureEngine::run(std::optional<int64_t> maxCycles, std::stop_token stop) {
  // A stop asked for while a cycle reads a frame ends that reading rather than waiting for it.
  const std::stop_callback endReading(stop, [this] {
    if (services_.stopReading) services_.stopReading();
  });
  std::jthread supervisor;
  if (services_.audio) supervisor = std::jthread([this](std::stop_token token) { audioSuperviseLoop(token); });
  // A chunk closes by its own deadline: a quiet screen, a pause of the screen alone or a hung
  // cycle hands it no frame that would roll it, and its frames stay unreadable until it closes.
  std::jthread retentionCloser;
  if (services_.coordinator->retention()) {
    retentionCloser = std::jthread([this](std::stop_token token) { retentionCloseLoop(token); });
  }

  const int64_t limit = maxCycles ? std::max<int64_t>(1, *maxCycles) : 0;
  int64_t cycles = 0;
  bool firstCheck = true;
  bool wasPaused = false;
  bool previousStalled = false;  // survives a pause
  while (!stop.stop_requested()) {
    if (services_.isPaused()) {
      if (firstCheck || !wasPaused) {
        log("capture PAUSED (user request)");
        services_.coordinator->finalizeRetention();
        // The pause says why nothing is read now; a skip from before it would say otherwise.
        std::lock_guard lock(cycleMu_);
        updateScreenSkip(std::nullopt);
      }
      firstCheck = false;
      wasPaused = true;
      services_.sleep(config_.pollInterval, stop);
      continue;
    }
    if (wasPaused) log("capture RESUMED (user request)");
    firstCheck = false;
    wasPaused = false;

    cycleLiveness_.cycleStarted(services_.now());
    try {
      tick();
    } catch (const std::exception& error) {
      log(std::string("capture cycle error: ") + error.what());
    } catch (...) {
      log("capture cycle error: unknown error");
    }
    cycleLiveness_.cycleEnded();

    ++cycles;
    if (limit > 0 && cycles >= limit) break;

    bool stalled;
    {
      std::lock_guard lock(cycleMu_);
      stalled = lastCycleStalled_;
    }
    if (stalled && !previousStalled) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f",
                    std::chrono::duration<double>(config_.degradedPollInterval).count());
      log(std::string("⚠️ capture: screen path degraded — polling every ") + seconds +
          " seconds until it recovers (#100)");
    } else if (!stalled && previousStalled) {
      log("capture: screen path recovered — normal cadence resumed (#100)");
    }
    previousStalled = stalled;
    services_.sleep(stalled ? config_.degradedPollInterval : config_.pollInterval, stop);
  }

  // The supervisor goes first: a step of it after shutdown would switch audio on again and
  // leave a segment open that nothing finalises.
  if (supervisor.joinable()) {
    supervisor.request_stop();
    supervisor.join();
  }
  if (retentionCloser.joinable()) {
    retentionCloser.request_stop();
    retentionCloser.join();
  }
  shutdown();
}

void CaptureEngine::closeDueRetention() {
  if (const auto& retention = services_.coordinator->retention()) retention->closeDue(services_.now());
}

void CaptureEngine::retentionCloseLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    closeDueRetention();
    // Its own wait, never the cycles' sleep: what paces or watches the cycles (a test's sleep)
    // must not be driven by this thread too. The time compared is the engine's clock.
    defaultSleep(config_.retentionCloseInterval, stop);
  }
}

void CaptureEngine::shutdown() {
  services_.coordinator->finalizeRetention();
  if (services_.audio) services_.audio->switchOff(AudioOffReason::stopping);
  releaseScreen();
}

void CaptureEngine::releaseScreen() {
  screenReleased_ = true;
  if (services_.releaseScreen) services_.releaseScreen();
}

}  // namespace orlume
