// A frame grabber for tests: hands out queued frames (or a default frame), records every
// display it was asked for, and can be made to fail.
#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/FrameGrabber.hpp"

namespace orlume::testing {

class InMemoryFrameGrabber final : public FrameGrabber {
 public:
  explicit InMemoryFrameGrabber(FramePixels defaultFrame = {PixelImage::filled(8, 8, 10, 20, 30)})
      : defaultFrame_(std::move(defaultFrame)) {}

  FramePixels grab(uint32_t cgDisplayID) override {
    std::lock_guard lock(mu_);
    requests_.push_back(cgDisplayID);
    if (failWith) throw std::runtime_error(*failWith);
    if (failWithError) std::rethrow_exception(failWithError);
    if (queued_.empty()) return defaultFrame_;
    FramePixels frame = std::move(queued_.front());
    queued_.pop_front();
    return frame;
  }

  void enqueue(FramePixels frame) {
    std::lock_guard lock(mu_);
    queued_.push_back(std::move(frame));
  }

  std::vector<uint32_t> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  std::optional<std::string> failWith;  // set before use; not guarded
  std::exception_ptr failWithError;     // the same, with an error of a given type

 private:
  mutable std::mutex mu_;
  FramePixels defaultFrame_;
  std::deque<FramePixels> queued_;  // guarded by mu_
  std::vector<uint32_t> requests_;  // guarded by mu_
};

}  // namespace orlume::testing
