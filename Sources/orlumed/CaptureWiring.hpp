// The composition root of the daemon's capture side: from the writer pool, the media policy
// and the component log, the screen-capture engine with everything it drives (display
// registry, frame buffer, OCR queue and worker with tesseract, one resource governor, the
// orchestrator, the coordinator over the X11 grabber, the system context and secure-field
// detector, the screen-lock monitor and idle reader) and, when the media policy allows media to
// be written, the HEVC chunk writer over the "video" folder beside the database. Starts no
// capture and touches no file. The audio engine joins here where its line is marked.
#pragma once

#include <memory>

#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

std::shared_ptr<CaptureEngine> makeCaptureEngine(const std::shared_ptr<DatabasePool>& pool, const MediaPolicy& media,
                                                 const Log& log);

}  // namespace orlume::daemon
