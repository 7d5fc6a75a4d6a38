// Reads one stored frame back as a still image for a frame locator. Implementations are
// callable from any thread; calls are independent of each other (an implementation may keep
// something open between them to answer the next one sooner, never changing the answers).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class FrameExtractor {
 public:
  FrameExtractor() = default;
  virtual ~FrameExtractor() = default;
  FrameExtractor(const FrameExtractor&) = delete;
  FrameExtractor& operator=(const FrameExtractor&) = delete;

  // The frame of the locator's display at its capture time, or null when there is none to show.
  // Throws when the database or a sealed chunk cannot be read.
  virtual std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) = 0;

  // The start (wall-clock nanoseconds) of the recording still being written that holds the
  // locator's instant, whose frames show once it closes; none when the instant's recording is
  // closed or there is none. Throws when the database cannot be read.
  virtual std::optional<int64_t> openRecordingStart(const FrameLocator&) { return std::nullopt; }

  // Lets go of whatever is kept open between calls (an open chunk, a decrypted copy); the next
  // call opens afresh. Never throws.
  virtual void release() noexcept {}
};

}  // namespace orlume
