#include "orlumed/AccessibilityReaderCheck.hpp"

#include <utility>

namespace orlume::daemon {

bool AccessibilityReaderCheck::operator()() const {
  if (atBoot == PermissionState::granted) return false;
  if (grantNow() != PermissionState::granted) return false;
  return !readerConnects();
}

AccessibilityReaderCheck AccessibilityReaderCheck::sinceBoot(const ReadinessState::Permissions& boot,
                                                             std::function<PermissionState()> grantNow,
                                                             std::function<bool()> readerConnects) {
  return {.atBoot = boot.accessibility, .grantNow = std::move(grantNow), .readerConnects = std::move(readerConnects)};
}

}  // namespace orlume::daemon
