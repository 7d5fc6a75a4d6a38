#include "orlume/AppCore/FrameThumbnailModel.hpp"

namespace orlume::app {

FrameThumbnailModel::FrameThumbnailModel(std::shared_ptr<FrameStore> frames) : frames_(std::move(frames)) {}

void FrameThumbnailModel::setLocator(std::optional<std::string> locator) {
  const uint64_t request = ++request_;
  state_ = LoadState::loading;
  image_.reset();
  if (!locator || !frames_) {
    state_ = LoadState::unavailable;
    observers_.notify();
    return;
  }
  observers_.notify();
  frames_->image(*locator, [this, alive = liveness_.watch(), request](std::shared_ptr<const PixelImage> image) {
    if (!Liveness::isAlive(alive) || request != request_) return;
    image_ = std::move(image);
    state_ = image_ ? LoadState::loaded : LoadState::unavailable;
    observers_.notify();
  });
}

std::string FrameThumbnailModel::unavailableText() const {
  return frames_ && frames_->hasExtractor() ? "no frame retained for this moment (gap or cleaned up)"
                                            : "frame extraction unavailable";
}

}  // namespace orlume::app
