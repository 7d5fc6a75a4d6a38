// The composition root of the daemon's capture side: from the writer pool, the media policy
// and the component log, the screen-capture engine with everything it drives (display
// registry, frame buffer, OCR queue and worker with tesseract, one resource governor, the
// orchestrator, the coordinator over the X11 grabber that masks the app's own windows, the
// system context and secure-field detector, the screen-lock monitor and idle reader), the HEVC
// chunk writer over the "video" folder and the audio engine with the system-audio and
// microphone sources over the "audio" folder. Starts no capture and touches no file. Both
// media writers exist only when the media policy allows media to be written; they seal with
// the policy's vault when it has one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Audio/SegmentedAudioCaptureEngine.hpp"
#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

// What keeps the captured media: both null when the policy withholds media.
struct MediaWriters {
  std::shared_ptr<HEVCChunkWriter> video;
  std::shared_ptr<SegmentedAudioCaptureEngine> audio;
};

// The media writers beside the pool's database file: chunks of at most 300 s with the default
// compression and a de-duplication threshold of 15, sharing `governor` with capture and OCR;
// segments rolled after 180 s and forced at 600 s, system audio listed before the microphone,
// both sources on the user's sound server (reached only once recording starts). Cannot fail:
// without a sound-server client loop the audio engine is left out and that is logged.
MediaWriters makeMediaWriters(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                              const std::shared_ptr<ResourceGovernor>& governor, const Log& log);

// Where a Wayland session's screen cast reports to readiness: `status` is updated after each
// answer of the portal (and given the way to ask the portal again), and `changed` is told, from
// the capture thread, each time what it shows changed. On either session `screenSkipChanged`
// is told why the screen is skipped, and since when (CaptureEngine::Services).
struct ScreenCastReport {
  std::shared_ptr<ScreenCastStatus> status;
  std::function<void()> changed;
  std::function<void(const std::optional<ScreenSkip>&)> screenSkipChanged{};
};

// The session kind is chosen from the environment and logged once: a Wayland session gets the
// portal grabber (its restore token in the "state" folder beside the database), the
// accessibility-bus context and the session's idle time; X11 as before. On Wayland the app's
// windows are watched through `ownWindows` (this user's watch, logging to `log`, when empty).
std::shared_ptr<CaptureEngine> makeCaptureEngine(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                                                 const Log& log, const ScreenCastReport& screenCast = {},
                                                 std::shared_ptr<OwnWindowsWatch> ownWindows = nullptr);

// The Wayland grabber with its restore token in `stateDirectory`. `answersInBackground`: the
// portal's answer is awaited a few seconds by the call that asks and then on the grabber's own
// thread, without a time limit (the capture loop's way); otherwise each call waits for it, up to
// the portal's default limit. `asking` is told when a call has asked the portal with no restore
// token, so that its share dialog shows, before the call waits for the answer.
std::shared_ptr<PortalFrameGrabber> makePortalFrameGrabber(const std::filesystem::path& stateDirectory, const Log& log,
                                                           bool answersInBackground = false,
                                                           std::function<void()> asking = {});

// Seconds since the last input, from the X server or the Wayland session's idle sources.
double desktopIdleSeconds();

}  // namespace orlume::daemon
