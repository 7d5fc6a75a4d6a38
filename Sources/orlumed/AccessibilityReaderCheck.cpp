#include "orlumed/AccessibilityReaderCheck.hpp"

namespace orlume::daemon {

bool AccessibilityReaderCheck::operator()() const {
  if (atBoot == PermissionState::granted) return false;
  if (grantNow() != PermissionState::granted) return false;
  return !readerConnects();
}

}  // namespace orlume::daemon
