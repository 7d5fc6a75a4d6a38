// A resource probe for tests: returns whatever reading the test set, and counts its samples.
#pragma once

#include <atomic>
#include <mutex>

#include "OrlumeCore/Governance/ResourceProbe.hpp"

namespace orlume::testing {

class FakeResourceProbe final : public ResourceProbe {
 public:
  explicit FakeResourceProbe(ResourceReading reading = {}) : reading_(reading) {}

  ResourceReading sample() const override {
    ++samples;
    std::lock_guard lock(mu_);
    return reading_;
  }

  void set(const ResourceReading& reading) {
    std::lock_guard lock(mu_);
    reading_ = reading;
  }

  mutable std::atomic<int> samples{0};

 private:
  mutable std::mutex mu_;
  ResourceReading reading_;  // guarded by mu_
};

}  // namespace orlume::testing
