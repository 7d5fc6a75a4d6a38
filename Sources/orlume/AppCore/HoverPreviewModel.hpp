// The hover card of the timeline ribbons: while the pointer rests over a ribbon, the frame
// captured at the instant under it and that instant's clock label. A frame is asked for only
// once the pointer has rested 55 ms, so a sweep across the ribbon does not start one extraction
// per pixel, and a frame that arrives after the pointer moved on or left is dropped. Each ribbon
// owns one. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/FrameStore.hpp"

namespace orlume::app {

class HoverPreviewModel {
 public:
  static constexpr int64_t debounceMs = 55;

  struct State {
    bool visible = false;
    std::shared_ptr<const PixelImage> image;  // kept while the pointer travels, until the next frame
    std::string label;
    double anchorX = 0;  // the pointer's x in the ribbon's coordinates
    bool loading = false;
  };

  explicit HoverPreviewModel(std::shared_ptr<AppExecutor> executor);
  HoverPreviewModel(const HoverPreviewModel&) = delete;
  HoverPreviewModel& operator=(const HoverPreviewModel&) = delete;

  const State& state() const noexcept { return state_; }
  ChangeObservers& observers() noexcept { return observers_; }

  // The pointer is at `x`, which stands for `time`; the frame of `display` (or of no display)
  // is wanted from `frames`, labelled in the zone of `tzOffset`.
  void move(double x, int64_t time, std::optional<int64_t> display, std::shared_ptr<FrameStore> frames, int tzOffset);
  // The pointer left the ribbon: the card goes and its image with it.
  void hide();

 private:
  void changed() { observers_.notify(); }

  std::shared_ptr<AppExecutor> executor_;
  State state_;
  uint64_t task_ = 0;  // the pending load; a newer move or a hide cancels it by moving this on
  ChangeObservers observers_;
  Liveness liveness_;
};

}  // namespace orlume::app
