// A video retention writer for tests: remembers every appended frame with its display and
// instant, and counts finalize calls. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "OrlumeCore/Video/VideoRetentionWriter.hpp"

namespace orlume::testing {

class RecordingRetentionWriter final : public VideoRetentionWriter {
 public:
  struct Append {
    FramePixels frame;
    std::optional<int64_t> displayId;
    CaptureInstant at;
  };

  void append(const FramePixels& frame, std::optional<int64_t> displayId, const CaptureInstant& at) override {
    std::lock_guard lock(mu_);
    appends_.push_back({frame, displayId, at});
  }
  void finalize() override { ++finalizes; }

  std::vector<Append> appends() const {
    std::lock_guard lock(mu_);
    return appends_;
  }

  std::atomic<int> finalizes{0};

 private:
  mutable std::mutex mu_;
  std::vector<Append> appends_;  // guarded by mu_
};

}  // namespace orlume::testing
