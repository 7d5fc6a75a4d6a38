// An audio gap sink for tests that keeps every report in memory, in order, with the clock
// reading at which it arrived. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/AudioGapSink.hpp"

namespace orlume::testing {

class RecordingAudioGapSink final : public AudioGapSink {
 public:
  struct Report {
    CaptureStateEvent::Kind kind;
    std::optional<std::string> detail;
    int64_t at = 0;
    bool operator==(const Report&) const = default;
  };

  explicit RecordingAudioGapSink(std::function<int64_t()> now = [] { return int64_t{0}; }) : now_(std::move(now)) {}

  void record(CaptureStateEvent::Kind kind, const std::optional<std::string>& detail) noexcept override {
    std::lock_guard lock(mu_);
    reports_.push_back({kind, detail, now_()});
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mu_);
    return reports_;
  }
  // The reports' kinds and details without their times.
  std::vector<std::pair<CaptureStateEvent::Kind, std::optional<std::string>>> events() const {
    std::lock_guard lock(mu_);
    std::vector<std::pair<CaptureStateEvent::Kind, std::optional<std::string>>> all;
    for (const Report& r : reports_) all.emplace_back(r.kind, r.detail);
    return all;
  }
  void clear() {
    std::lock_guard lock(mu_);
    reports_.clear();
  }

 private:
  std::function<int64_t()> now_;
  mutable std::mutex mu_;
  std::vector<Report> reports_;  // guarded by mu_
};

}  // namespace orlume::testing
