#include "orlumed/CaptureWiring.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Audio/AudioCaptureController.hpp"
#include "OrlumeCore/Audio/DatabaseAudioGapSink.hpp"
#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"
#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"
#include "OrlumeCore/Capture/CaptureCoordinator.hpp"
#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/ScreenLockMonitor.hpp"
#include "OrlumeCore/Capture/Linux/SessionIdleTime.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"
#include "OrlumeCore/Capture/Linux/X11IdleTime.hpp"
#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"
#include "OrlumeCore/Capture/SecureFieldHold.hpp"
#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"
#include "OrlumeCore/Capture/OwnWindowsGate.hpp"
#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Video/VideoCompressionConfig.hpp"
#include "OrlumeCore/Video/VideoRetentionWriter.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Control/PauseFlagGate.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"
#include "OrlumeCore/OSLifecycle/Linux/X11ScreenAccess.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

namespace {

constexpr float kMinOCRConfidence = 0.3f;
// How long the start line waits for the accessibility bus to say whether it runs.
constexpr int kSessionLineBusTimeoutMs = 2'000;

constexpr int64_t kMaxChunkNanos = 300'000'000'000;
constexpr int64_t kDedupSide = 32;
constexpr double kDedupFraction = 0.015;

constexpr int64_t kSystemStallThresholdNanos = 5'000'000'000;
constexpr int64_t kSystemSilenceGraceNanos = 8'000'000'000;
constexpr int64_t kSystemSignalLossNanos = 60'000'000'000;
constexpr int64_t kMicStallThresholdNanos = 2'000'000'000;
constexpr float kMicVoicePeakThreshold = 0.02f;
constexpr int64_t kMaxSegmentNanos = 180'000'000'000;
constexpr int64_t kHardSegmentCeilingNanos = 600'000'000'000;
// Enough for a kept restore token to reopen the cast within the cycle that asks, without a
// first cycle that calls the screen not granted.
constexpr std::chrono::milliseconds kPortalAnswerWaitInCall{5000};

std::shared_ptr<SegmentedAudioCaptureEngine> makeAudioEngine(const std::shared_ptr<DatabasePool>& pool,
                                                             const std::filesystem::path& audioDirectory,
                                                             const std::shared_ptr<const MediaVault>& vault,
                                                             const Log& log) {
  std::shared_ptr<PulseConnection> connection;
  try {
    // The user's own sound server; nothing is connected until a source first starts.
    connection = std::make_shared<PulseConnection>(PulseConnection::Options{});
  } catch (const std::exception& error) {
    log(std::string("audio: \u26A0\uFE0F no sound-server client \u2014 audio is NOT recorded: ") + error.what());
    return nullptr;
  }
  // No permission probe: the sound server asks for no recording grant.
  auto system = std::make_shared<SystemAudioSource>(connection, audioDirectory, kSystemStallThresholdNanos,
                                                    kSystemSilenceGraceNanos, kSystemSignalLossNanos);
  auto microphone =
      std::make_shared<MicAudioSource>(connection, audioDirectory, kMicStallThresholdNanos, kMicVoicePeakThreshold, log);
  if (vault) {
    // Recorded straight into their sealed form: finishing a segment copies nothing.
    system->sealSegmentsWith(vault->key());
    microphone->sealSegmentsWith(vault->key());
  }
  std::vector<SegmentedAudioCaptureEngine::Source> sources{{AudioSourceKind::system, std::move(system)},
                                                           {AudioSourceKind::microphone, std::move(microphone)}};
  // Its own queue object over the same job table as the OCR queue.
  return std::make_shared<SegmentedAudioCaptureEngine>(
      std::move(sources), std::make_shared<DatabaseAudioGapSink>(pool), std::make_shared<DatabaseAudioSegmentSink>(pool),
      std::make_shared<JobQueue>(pool), "audio", AudioCaptureController::Config::defaults(), vault, kMaxSegmentNanos,
      kHardSegmentCeilingNanos, CaptureClock::wallclockNanosNow, log);
}

}  // namespace

std::shared_ptr<PortalFrameGrabber> makePortalFrameGrabber(const std::filesystem::path& stateDirectory, const Log& log,
                                                           bool answersInBackground, std::function<void()> asking) {
  PortalFrameGrabber::Options options;
  options.stateDirectory = stateDirectory;
  options.log = log;
  options.asking = std::move(asking);
  if (answersInBackground) {
    // The share dialog stays open for as long as the user takes (ending its request while it
    // is open brings GNOME's portal back-end down); capture, sound and a stop never wait on it.
    options.portal.answerTimeout.reset();
    options.answerWaitInCall = kPortalAnswerWaitInCall;
  }
  try {
    options.outputs = std::make_shared<WaylandOutputWatch>();
  } catch (const WaylandOutputError& error) {
    if (log) log(std::string("capture: monitors plugged in or out are not followed — ") + error.what());
  }
  return std::make_shared<PortalFrameGrabber>(std::move(options));
}

double desktopIdleSeconds() {
  static const DesktopSession session = currentDesktopSession();
  return session == DesktopSession::wayland ? sessionIdleSeconds() : systemIdleSeconds();
}

MediaWriters makeMediaWriters(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                              const std::shared_ptr<ResourceGovernor>& governor, const Log& log) {
  // An encrypted database without its media key gets no unsealed media beside it.
  if (!media.mayWriteMedia()) return {};
  const std::filesystem::path databaseFolder = pool->path().parent_path();
  const std::shared_ptr<const MediaVault> vault =
      media.vault ? std::make_shared<const MediaVault>(*media.vault) : nullptr;

  MediaWriters writers;
  writers.video = std::make_shared<HEVCChunkWriter>(
      databaseFolder / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool), kMaxChunkNanos,
      VideoCompressionConfig::defaultConfig(), PerceptualHash::dedupThreshold(kDedupSide, kDedupFraction), vault,
      governor, CaptureClock::wallclockNanosNow, log);
  writers.audio = makeAudioEngine(pool, databaseFolder / "audio", vault, log);
  return writers;
}

std::shared_ptr<CaptureEngine> makeCaptureEngine(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                                                 const Log& log, const ScreenCastReport& screenCast,
                                                 std::shared_ptr<OwnWindowsWatch> ownWindowsWatch) {
  const DesktopSession session = currentDesktopSession();
  // Said as it stands now: on a desktop where only the accessibility bus names windows, a
  // session without that bus names none.
  log(desktopSessionLine(currentWindowTeller(), std::function<std::optional<bool>()>([] {
    return accessibility_bus_status::StatusCheck(std::nullopt, kSessionLineBusTimeoutMs).isEnabled();
  })));
  const auto displays = std::make_shared<DisplayRegistry>(pool);
  const auto buffer = std::make_shared<FrameBuffer>(FrameBuffer::Limits{}, log);
  const auto ocrQueue = std::make_shared<JobQueue>(pool);
  // One governor for the chunk writer, the orchestrator and the OCR handler.
  const auto governor = std::make_shared<ResourceGovernor>(std::make_unique<SystemResourceProbe>());

  const MediaWriters writers = makeMediaWriters(pool, media, governor, log);
  // The coordinator and the OCR handler both hand frames to the one chunk writer.
  const std::shared_ptr<VideoRetentionWriter> videoWriter = writers.video;

  auto orchestrator = std::make_shared<CaptureOrchestrator>(
      [governor] { return governor->permit(WorkClass::capture); }, std::make_shared<DatabaseCaptureEventSink>(pool));
  // A Wayland session shares its screen only through the desktop portal: one screen cast serves
  // the coordinator, the probe and the display list, and never falls back to X11 reads.
  std::shared_ptr<PortalFrameGrabber> portal;
  std::shared_ptr<FrameGrabber> grabber;
  // On X11 the app's own windows and those of blocked applications are masked out of every
  // frame, by the probe as by the coordinator (the probe's frame is usually the one kept); one
  // locator serves both, so the window tree is read once for them and again only after windows
  // changed. A blocked application with the keyboard still skips the whole display.
  std::shared_ptr<OwnWindowLocator> ownWindows;
  std::shared_ptr<X11OwnWindowLocator> x11OwnWindows;
  // On Wayland they cannot be located: the app's flag says whether any shows, for the context
  // (the cycle's decision) and again around every grab (a window may show meanwhile).
  if (session == DesktopSession::wayland) {
    // The share dialog is told to readiness as soon as it is asked for, not once the first
    // wait for its answer is over: setup must not open over it as if nothing asked.
    portal = makePortalFrameGrabber(pool->path().parent_path() / "state", log, true, [screenCast] {
      if (screenCast.status && screenCast.status->asking(CaptureClock::wallclockNanosNow()) && screenCast.changed) {
        screenCast.changed();
      }
    });
    if (!ownWindowsWatch) ownWindowsWatch = OwnWindowsWatch::forUser(log);
    grabber = std::make_shared<OwnWindowsGate>(
        [portal](uint32_t id, std::chrono::steady_clock::time_point& arrivedAt) { return portal->grab(id, arrivedAt); },
        ownWindowsWatch);
  } else {
    x11OwnWindows = std::make_shared<X11OwnWindowLocator>(
        X11OwnWindowLocator::Options{.blockedApplications = PrivacyConfig::defaults().blockedBundleIDs});
    ownWindows = x11OwnWindows;
    grabber = std::make_shared<MaskingFrameGrabber>(
        std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.log = log}), ownWindows);
  }
  auto coordinator =
      std::make_shared<CaptureCoordinator>(orchestrator, grabber, buffer, pool, ocrQueue, videoWriter);

  // Only the bands of a screen that changed since its last reading are read again.
  auto reader = std::make_shared<ChangedRegionOCREngine>(std::make_shared<TesseractOCREngine>(),
                                                         ChangedRegionOCREngine::Options{}, log);
  auto ocrHandler =
      std::make_shared<OCRJobHandler>(reader, buffer, pool, governor, kMinOCRConfidence, videoWriter, log);
  auto ocrWorker = std::make_shared<JobWorker>(
      ocrQueue, "ocr", std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(ocrJobType), ocrHandler}}, log);

  std::shared_ptr<ScreenLockMonitor> lockMonitor = ScreenLockMonitor::make({}, log);

  CaptureEngine::Services services;
  services.coordinator = coordinator;
  services.ocrWorker = ocrWorker;
  if (portal) {
    services.context = std::make_shared<WaylandContextProvider>(
        displays, portal, WaylandContextProvider::Options{.ownWindows = ownWindowsWatch});
  } else {
    services.context = std::make_shared<SystemContextProvider>(displays);
  }
  services.secureField = std::make_shared<SystemSecureFieldDetector>();
  if (x11OwnWindows) {
    // On X11 the app's windows can be told apart: one of them taking the keyboard from a password
    // field (the status popup opened over a password dialog) does not end the field's skip. On
    // Wayland no screen is read while any of them shows.
    services.secureField = std::make_shared<SecureFieldHold>(
        services.secureField, [x11OwnWindows] { return x11OwnWindows->keyboardWithOwnWindow(); });
  }
  services.privacyConfig = PrivacyConfig::defaults();
  services.audio = writers.audio;
  services.idleSeconds = [] { return desktopIdleSeconds(); };
  services.isLocked = [lockMonitor] { return lockMonitor->isLocked(); };
  auto pauseGate = std::make_shared<PauseFlagGate>([] { return ControlChannel::readPauseFlag(); }, log);
  services.isPaused = [pauseGate] { return pauseGate->isPaused(); };
  if (portal) {
    services.probeGrabber = grabber;
    services.screenWaitWords = [portal] {
      if (const auto problem = portal->problem()) return problem->reason();
      return std::string("the desktop portal has not shared the screen yet; capture resumes once its screen cast opens");
    };
    if (screenCast.status) screenCast.status->setAskAgain([portal] { portal->askAgain(); });
    // Each answer of the portal goes to readiness; the next attempt's wall-clock time is worked
    // out once per attempt, so that an unchanged wait is not rewritten every cycle.
    struct Seen {
      std::optional<std::chrono::steady_clock::time_point> nextAttempt;
      std::optional<int64_t> nextAttemptNs;
    };
    auto seen = std::make_shared<Seen>();
    services.screenRecordingGranted = [portal, screenCast, seen] {
      const bool open = portal->ensureSession();
      if (!screenCast.status) return open;
      bool changed = false;
      if (open) {
        changed = screenCast.status->opened();
      } else if (const auto problem = portal->problem(); problem && problem->kind == ScreenCastProblem::Kind::awaitingAnswer) {
        changed = screenCast.status->asking(CaptureClock::wallclockNanosNow());
      } else if (problem) {
        const auto next = portal->nextAttempt();
        if (next != seen->nextAttempt) {
          seen->nextAttempt = next;
          seen->nextAttemptNs.reset();
          if (next) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - std::chrono::steady_clock::now());
            seen->nextAttemptNs = CaptureClock::wallclockNanosNow() + std::max<int64_t>(left.count(), 0);
          }
        }
        changed = screenCast.status->waiting(problem->reason(), seen->nextAttemptNs, CaptureClock::wallclockNanosNow());
      }
      if (changed && screenCast.changed) screenCast.changed();
      return open;
    };
  } else {
    services.probeGrabber = std::make_shared<MaskingFrameGrabber>(
        std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.log = log}), ownWindows);
    services.screenRecordingGranted = [check = std::make_shared<x11_screen_access::RootWindowCheck>(std::nullopt)] {
      return check->canRead();
    };
  }
  if (portal) services.releaseScreen = [portal] { portal->stop(); };
  services.stopReading = [reader] { reader->stop(); };
  services.screenSkipChanged = screenCast.screenSkipChanged;
  services.log = log;
  return std::make_shared<CaptureEngine>(std::move(services));
}

}  // namespace orlume::daemon
