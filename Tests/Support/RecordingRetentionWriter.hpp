// A video retention writer for tests: remembers every appended frame with its display and
// instant, counts finalize calls and the closings of chunks whose length ran out (with the
// last instant asked). Thread-safe.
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
  void closeDue(int64_t wallclockNanos) override {
    lastCloseDue = wallclockNanos;
    ++closeDues;
  }

  std::vector<Append> appends() const {
    std::lock_guard lock(mu_);
    return appends_;
  }

  std::atomic<int> finalizes{0};
  std::atomic<int64_t> closeDues{0};
  std::atomic<int64_t> lastCloseDue{0};

 private:
  mutable std::mutex mu_;
  std::vector<Append> appends_;  // guarded by mu_
};

}  // namespace orlume::testing
