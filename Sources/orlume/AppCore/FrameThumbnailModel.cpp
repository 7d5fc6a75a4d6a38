#include "orlume/AppCore/FrameThumbnailModel.hpp"

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"

namespace orlume::app {

FrameThumbnailModel::FrameThumbnailModel(std::shared_ptr<FrameStore> frames, std::function<int64_t()> now)
    : frames_(std::move(frames)), now_(now ? std::move(now) : std::function<int64_t()>(CaptureClock::wallclockNanosNow)) {}

void FrameThumbnailModel::setLocator(std::optional<std::string> locator) {
  const uint64_t request = ++request_;
  state_ = LoadState::loading;
  image_.reset();
  openRecording_.reset();
  if (!locator || !frames_) {
    state_ = LoadState::unavailable;
    observers_.notify();
    return;
  }
  observers_.notify();
  lookUp(request, *locator);
}

void FrameThumbnailModel::lookUp(uint64_t request, const std::string& locator) {
  frames_->image(locator, [this, alive = liveness_.watch(), request, locator](std::shared_ptr<const PixelImage> image) {
    if (!Liveness::isAlive(alive) || request != request_) return;
    if (!image) {
      // No frame may mean one not written yet: its recording is asked for before anything is
      // said, so the peek never calls a frame still being written lost.
      frames_->openRecording(locator, [this, alive, request, locator](std::optional<int64_t> start) {
        if (!Liveness::isAlive(alive) || request != request_) return;
        openRecording_.reset();
        if (start) openRecording_ = std::make_pair(HEVCChunkWriter::latestCloseNanos(*start), now_());
        state_ = LoadState::unavailable;
        observers_.notify();
        // Asked again until the recording closes; then its frame shows, or why there is none.
        if (!start || !frames_->executor()) return;
        frames_->executor()->onMainAfter(openRecordingRecheck.count(), [this, alive, request, locator] {
          if (Liveness::isAlive(alive) && request == request_) lookUp(request, locator);
        });
      });
      return;
    }
    openRecording_.reset();
    image_ = std::move(image);
    state_ = LoadState::loaded;
    observers_.notify();
  });
}

std::string FrameThumbnailModel::unavailableText() const {
  if (openRecording_) return BrowseTexts::openVideoMessage(openRecording_->first, openRecording_->second);
  return frames_ && frames_->hasExtractor() ? "no frame retained for this moment (gap or cleaned up)"
                                            : "frame extraction unavailable";
}

}  // namespace orlume::app
