// A permission probe for tests: answers whatever grants the test set, and counts its reads.
#pragma once

#include <atomic>
#include <optional>

#include "OrlumeCore/OSLifecycle/PermissionProbe.hpp"

namespace orlume::testing {

class FakePermissionProbe final : public PermissionProbe {
 public:
  FakePermissionProbe(PermissionState screen, PermissionState accessibility, PermissionState microphone)
      : screen_(screen), accessibility_(accessibility), microphone_(microphone) {}

  PermissionState screenRecording() const override { ++reads; return screen_.load(); }
  PermissionState accessibility() const override { ++reads; return accessibility_.load(); }
  PermissionState microphone() const override { ++reads; return microphone_.load(); }
  std::optional<bool> accessibilityBusAnswers() const override { return busAnswers; }

  void setScreenRecording(PermissionState state) { screen_ = state; }

  mutable std::atomic<int> reads{0};
  // Whether the session has an accessibility bus; nothing: the probe cannot tell. Set before use.
  std::optional<bool> busAnswers;

 private:
  std::atomic<PermissionState> screen_;
  std::atomic<PermissionState> accessibility_;
  std::atomic<PermissionState> microphone_;
};

}  // namespace orlume::testing
