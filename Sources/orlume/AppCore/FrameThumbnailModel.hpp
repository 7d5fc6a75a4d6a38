// The state of one frame thumbnail (a search result's frame in the recall panel's peek): loading
// with a spinner, the frame, or a short explanation when there is none (for a frame whose
// recording is still being written, the words every frame view says of it). A new locator starts
// the look-up over and a look-up for an older locator lands nowhere. A frame whose recording is
// still being written is asked for again every few seconds until the recording closes, so the
// peek shows it then. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orlume/AppCore/FrameStore.hpp"

namespace orlume::app {

class FrameThumbnailModel {
 public:
  enum class LoadState { loading, loaded, unavailable };
  static constexpr std::chrono::milliseconds openRecordingRecheck{5000};

  // `now` (wall-clock nanoseconds) dates what is known of an open recording; default: the
  // capture clock.
  explicit FrameThumbnailModel(std::shared_ptr<FrameStore> frames, std::function<int64_t()> now = {});
  FrameThumbnailModel(const FrameThumbnailModel&) = delete;
  FrameThumbnailModel& operator=(const FrameThumbnailModel&) = delete;

  // Shows the frame of `locator` (a frame-locator text); none goes straight to unavailable.
  void setLocator(std::optional<std::string> locator);

  LoadState loadState() const noexcept { return state_; }
  const std::shared_ptr<const PixelImage>& image() const noexcept { return image_; }
  // The explanation shown when unavailable.
  std::string unavailableText() const;
  ChangeObservers& observers() noexcept { return observers_; }

 private:
  // Looks the frame of request `request` up; on none, asks whether its recording is still open.
  void lookUp(uint64_t request, const std::string& locator);

  std::shared_ptr<FrameStore> frames_;
  LoadState state_ = LoadState::loading;
  std::shared_ptr<const PixelImage> image_;
  std::function<int64_t()> now_;
  // Of an unavailable frame whose recording is still being written: the latest it closes, and
  // when that was read.
  std::optional<std::pair<int64_t, int64_t>> openRecording_;
  uint64_t request_ = 0;
  ChangeObservers observers_;
  Liveness liveness_;
};

}  // namespace orlume::app
