// The daemon's screen-capture loop: a capture cycle over every display 2 s after the previous
// one ends (30 s after a cycle that hung), paused while the user pauses capture, with the OCR
// jobs of a capturing cycle run at once; beside it an audio supervisor thread that switches
// audio on and off once a second and reports a hung cycle, and a retention thread that closes
// every video chunk whose length ran out, once a second, however long a cycle takes. Cycles run one at a time (the cycle
// state is guarded by cycleMu_); the supervisor shares only the privacy latch and the cycle
// liveness with them, so a hung cycle stops neither the audio nor its report.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "OrlumeCore/Audio/AudioCaptureEngine.hpp"
#include "OrlumeCore/Capture/CaptureCoordinator.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/CycleLiveness.hpp"
#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "OrlumeCore/Capture/PrivacyLatch.hpp"
#include "OrlumeCore/Capture/SecureFieldDetecting.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Observability/ScreenSkip.hpp"

namespace orlume {

class CaptureEngine {
 public:
  using Outcome = CaptureCoordinator::Outcome;
  // Waits `duration`, or less when `stop` is requested; never throws.
  using Sleep = std::function<void(std::chrono::nanoseconds duration, std::stop_token stop)>;

  struct Config {
    double idleThresholdSeconds;             // user idle from this many seconds without input
    std::chrono::nanoseconds pollInterval;   // between cycles; also the pause polling interval
    int64_t audioIdleSignalWindowNanos;      // while idle, audio runs only if heard this recently
    int64_t contentProbeIntervalNanos;       // least gap between probes of an unchanged window
    std::chrono::nanoseconds audioSuperviseInterval;
    int64_t cycleStallThresholdNanos;        // age at which a running cycle is reported stalled
    int64_t phaseTimeoutNanos;               // budget of each guarded phase of a cycle
    std::chrono::nanoseconds degradedPollInterval;  // between cycles after one that stalled
    // Between two closings of the video chunks whose length ran out.
    std::chrono::nanoseconds retentionCloseInterval = std::chrono::seconds(1);

    Config(double idleThresholdSeconds, std::chrono::nanoseconds pollInterval, int64_t audioIdleSignalWindowNanos,
           int64_t contentProbeIntervalNanos, std::chrono::nanoseconds audioSuperviseInterval,
           int64_t cycleStallThresholdNanos, int64_t phaseTimeoutNanos,
           std::chrono::nanoseconds degradedPollInterval);

    // 90 s, 2 s, 30 s, 5 s, 1 s, 30 s, 15 s, 30 s.
    static const Config& defaults();
  };

  // What the engine works with. The functions are called from the loop and from the audio
  // supervisor, so they must be safe to call from any thread.
  struct Services {
    std::shared_ptr<CaptureCoordinator> coordinator;
    std::shared_ptr<JobWorker> ocrWorker;  // ticked only by this engine
    std::shared_ptr<ContextProvider> context;
    std::shared_ptr<SecureFieldDetecting> secureField;
    PrivacyConfig privacyConfig = PrivacyConfig::defaults();
    std::shared_ptr<AudioCaptureEngine> audio;  // null: no audio supervision, no stall watchdog
    std::function<double()> idleSeconds;        // seconds since the last user input
    std::function<bool()> isLocked;
    std::function<bool()> isPaused;              // the user's pause flag
    std::shared_ptr<FrameGrabber> probeGrabber;  // null: de-duplication by window alone
    std::function<bool()> screenRecordingGranted;
    // Why the screen cannot be captured now, in the session's own words (an open share dialog
    // is a question, not a refusal), for the one log line when the grant goes; asked right after
    // screenRecordingGranted said no. Empty: the X11 session's words.
    std::function<std::string()> screenWaitWords;
    std::function<int64_t()> now = [] { return CaptureClock::wallclockNanosNow(); };
    std::function<void(std::string_view)> log;  // may be empty
    Sleep sleep = defaultSleep;
    // Lets go of what the screen source holds outside the process (a request of the desktop
    // portal whose share dialog is open); may be empty. Must not block for long.
    std::function<void()> releaseScreen;
    // Ends the text readings of a cycle in progress and refuses later ones (the OCR engine's
    // stop), called once when the loop is asked to stop, so that a reading never holds up the
    // end of the process; may be empty. Must not block for long.
    std::function<void()> stopReading;
    // Told from the capture thread each time the screen starts being skipped for a window of
    // the app or for the user's idleness, or stops; may be empty. Must not call back.
    std::function<void(const std::optional<ScreenSkip>&)> screenSkipChanged;
  };

  // Throws std::invalid_argument when a service other than `audio`, `probeGrabber` or `log` is
  // missing.
  explicit CaptureEngine(Services services, Config config = Config::defaults());
  // Stops the loop started by start(), if any.
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // One capture cycle over all displays. Throws when the OCR job worker fails or the fallback
  // decision (no display produced an outcome) fails; every other failure is handled inside.
  // Cycles are serialised: a second caller waits for the running cycle.
  Outcome tick();

  // Runs cycles on the calling thread until `stop` is requested or `maxCycles` cycles ran (a
  // limit below 1 counts as 1), with the audio supervisor on a thread of its own meanwhile;
  // then stops the supervisor and calls shutdown(). Call once per engine.
  void run(std::optional<int64_t> maxCycles, std::stop_token stop = {});
  // run() on a thread of the engine's own; stop() requests its end and waits for it.
  void start(std::optional<int64_t> maxCycles = std::nullopt);
  void stop();

  // Closes the open video chunks, switches audio capture off (finalising its segments) and
  // lets go of the screen source (releaseScreen()). Safe from any thread, also while a cycle
  // runs; it does not end the loop.
  void shutdown();
  // The screen source's releaseScreen, at once: for a stop, before the loop is waited for.
  // Safe from any thread, also while a cycle runs.
  void releaseScreen();

  // The audio engine's cross-channel contract (180 s envelope, 20 s voice window) for the
  // daemon's liveness checks; nothing without an audio engine or without both channels.
  static constexpr int64_t crossChannelEnvelopeNanos = 180'000'000'000;
  static constexpr int64_t crossChannelVoiceWindowNanos = 20'000'000'000;
  std::optional<LivenessContract> audioCrossChannelContract();

  // One audio decision and audio engine tick (nothing without an audio engine). Any thread.
  void superviseAudioOnce();
  // Steps every audioSuperviseInterval, each followed by the stall check, until `stop`.
  // Returns at once without an audio engine.
  void audioSuperviseLoop(std::stop_token stop);

  // Closes the video chunks whose length ran out by now; nothing without a retention writer.
  // Any thread.
  void closeDueRetention();

  const Config& config() const noexcept { return config_; }
  const PrivacyLatch& privacyLatch() const noexcept { return privacyLatch_; }

  // Waits on a condition variable that a stop request wakes at once.
  static void defaultSleep(std::chrono::nanoseconds duration, std::stop_token stop);

 private:
  Outcome tickLocked();  // requires cycleMu_
  // Runs closeDueRetention every retentionCloseInterval until `stop`.
  void retentionCloseLoop(std::stop_token stop);
  // Keeps the reason's first cycle as its start; tells screenSkipChanged of a change.
  void updateScreenSkip(std::optional<ScreenSkip::Reason> reason);  // requires cycleMu_
  void drainOCRJobs();   // requires cycleMu_
  void checkCycleStall();
  void log(const std::string& line) const;

  const Services services_;
  const Config config_;
  // Serialise calls into the context provider and the probe grabber, which expect one call at
  // a time, also when an overrun phase is still running on its worker.
  const std::shared_ptr<std::mutex> contextCallMu_ = std::make_shared<std::mutex>();
  const std::shared_ptr<std::mutex> probeCallMu_ = std::make_shared<std::mutex>();

  PrivacyLatch privacyLatch_;
  CycleLiveness cycleLiveness_;

  std::mutex cycleMu_;
  bool lastCycleStalled_ = false;                 // guarded by cycleMu_
  std::map<int64_t, std::string> lastSignatures_;  // guarded by cycleMu_; window signature per display key
  std::map<int64_t, FrameSignature> lastFrameSig_;  // guarded by cycleMu_; last captured probe frame
  std::map<int64_t, int64_t> lastProbeAt_;        // guarded by cycleMu_
  // A window captured as it appeared (or as it changed) may still have been drawing: its display
  // is probed in the next cycles, whatever the probe interval. A frame that drew something since the one kept,
  // however little (a letter drawn late), and then stands still for a cycle is the window
  // finished, and is kept. Text cursors count as nothing drawn either way (a caret sampled every
  // few seconds stands still as often as a finished window); what goes on changing (a clock's
  // seconds) is no drawing, and nothing more is kept.
  struct Settling {
    int probesLeft = 0;
    std::shared_ptr<const PixelImage> kept;       // the frame captured last
    std::shared_ptr<const PixelImage> changedTo;  // the changed frame waiting to stand still
  };
  std::map<int64_t, Settling> settling_;  // guarded by cycleMu_
  bool probeFailLogged_ = false;                  // guarded by cycleMu_
  bool screenDeniedLogged_ = false;               // guarded by cycleMu_
  std::optional<ScreenSkip> screenSkip_;          // guarded by cycleMu_
  // Set once the screen source was let go for a stop: grabs of a cycle still running then fail
  // because of the stop, not because a grant went or the screen path hangs.
  std::atomic<bool> screenReleased_{false};

  std::jthread loop_;  // last: stopped and joined before the state above goes
};

}  // namespace orlume
