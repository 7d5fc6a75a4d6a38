#include "orlume/AppCore/HoverPreviewModel.hpp"

#include "orlume/AppCore/RecallModels.hpp"

namespace orlume::app {

HoverPreviewModel::HoverPreviewModel(std::shared_ptr<AppExecutor> executor) : executor_(std::move(executor)) {}

void HoverPreviewModel::move(double x, int64_t time, std::optional<int64_t> display, std::shared_ptr<FrameStore> frames,
                             int tzOffset) {
  state_.anchorX = x;
  state_.label = RecallTime::clockLabel(time, tzOffset);
  state_.visible = true;
  const uint64_t task = ++task_;
  state_.loading = true;
  changed();
  executor_->onMainAfter(debounceMs, [this, alive = liveness_.watch(), task, time, display, frames = std::move(frames)] {
    if (!Liveness::isAlive(alive) || task != task_) return;
    // The extraction itself runs to its end; only its frame is dropped when stale.
    frames->extract(FrameLocator(display, time), [this, alive, task](std::shared_ptr<const PixelImage> image) {
      if (!Liveness::isAlive(alive) || task != task_) return;
      state_.image = std::move(image);
      state_.loading = false;
      changed();
    });
  });
}

void HoverPreviewModel::hide() {
  ++task_;
  state_.visible = false;
  state_.image.reset();
  changed();
}

}  // namespace orlume::app
