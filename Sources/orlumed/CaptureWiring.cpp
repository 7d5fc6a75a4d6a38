#include "orlumed/CaptureWiring.hpp"

#include <map>
#include <string>

#include "OrlumeCore/Capture/CaptureCoordinator.hpp"
#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Capture/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/HEVCChunkWriter.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/ScreenLockMonitor.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"
#include "OrlumeCore/Capture/Linux/X11IdleTime.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Capture/VideoCompressionConfig.hpp"
#include "OrlumeCore/Capture/VideoRetentionWriter.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/OSLifecycle/Linux/X11ScreenAccess.hpp"

namespace orlume::daemon {

namespace {

constexpr float kMinOCRConfidence = 0.3f;

}  // namespace

std::shared_ptr<CaptureEngine> makeCaptureEngine(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                                                 const Log& log) {
  const auto displays = std::make_shared<DisplayRegistry>(pool);
  const auto buffer = std::make_shared<FrameBuffer>(FrameBuffer::Limits{}, log);
  const auto ocrQueue = std::make_shared<JobQueue>(pool);
  // One governor for the orchestrator, the OCR handler and the chunk writer.
  const auto governor = std::make_shared<ResourceGovernor>(std::make_unique<SystemResourceProbe>());

  // Frames are kept as HEVC chunks in the "video" folder beside the database, sealed with
  // media.vault when there is one; an encrypted store without its media key keeps no video.
  std::shared_ptr<VideoRetentionWriter> videoWriter;
  if (media.mayWriteMedia()) {
    const auto vault = media.vault ? std::make_shared<const MediaVault>(*media.vault) : nullptr;
    videoWriter = std::make_shared<HEVCChunkWriter>(
        pool->path().parent_path() / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
        HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(),
        PerceptualHash::dedupThreshold(PerceptualHash::defaultSide, PerceptualHash::defaultDedupFraction), vault,
        governor, CaptureClock::wallclockNanosNow, log);
  }

  auto orchestrator = std::make_shared<CaptureOrchestrator>(
      [governor] { return governor->permit(WorkClass::capture); }, std::make_shared<DatabaseCaptureEventSink>(pool));
  auto grabber = std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.log = log});
  auto coordinator =
      std::make_shared<CaptureCoordinator>(orchestrator, grabber, buffer, pool, ocrQueue, videoWriter);

  auto ocrHandler = std::make_shared<OCRJobHandler>(
      // Only the bands of a screen that changed since its last reading are read again.
      std::make_shared<ChangedRegionOCREngine>(std::make_shared<TesseractOCREngine>()), buffer, pool, governor,
                                                    kMinOCRConfidence, videoWriter, log);
  auto ocrWorker = std::make_shared<JobWorker>(
      ocrQueue, "ocr", std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(ocrJobType), ocrHandler}}, log);

  std::shared_ptr<ScreenLockMonitor> lockMonitor = ScreenLockMonitor::make({}, log);

  CaptureEngine::Services services;
  services.coordinator = coordinator;
  services.ocrWorker = ocrWorker;
  services.context = std::make_shared<SystemContextProvider>(displays);
  services.secureField = std::make_shared<SystemSecureFieldDetector>();
  services.privacyConfig = PrivacyConfig::defaults();
  // The audio capture engine (system audio before the microphone, segments in the "audio"
  // folder, sealed with media.vault) joins here when media.mayWriteMedia().
  services.audio = nullptr;
  services.idleSeconds = [] { return systemIdleSeconds(); };
  services.isLocked = [lockMonitor] { return lockMonitor->isLocked(); };
  services.isPaused = [] { return ControlChannel::isPaused(); };
  services.probeGrabber = std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.log = log});
  services.screenRecordingGranted = [] { return x11_screen_access::canReadRootWindow(std::nullopt); };
  services.log = log;
  return std::make_shared<CaptureEngine>(std::move(services));
}

}  // namespace orlume::daemon
