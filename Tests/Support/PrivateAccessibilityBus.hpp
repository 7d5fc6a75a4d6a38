// The accessibility bus of a test's own desktop: at-spi2-core's bus launcher on a
// PrivateSessionBus and an X display, so that toolkit programs started there expose their
// accessible trees (roles, focus) to the daemon's reader. Stopped with everything it started
// when the object goes. Not thread-safe: one owner drives it.
#pragma once

#include <memory>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"

namespace orlume::testing {

class PrivateAccessibilityBus {
 public:
  // Throws std::runtime_error when the launcher cannot be started or never offers org.a11y.Bus.
  // `bus` must outlive this object.
  PrivateAccessibilityBus(const PrivateSessionBus& bus, const std::string& display);
  ~PrivateAccessibilityBus();
  PrivateAccessibilityBus(const PrivateAccessibilityBus&) = delete;
  PrivateAccessibilityBus& operator=(const PrivateAccessibilityBus&) = delete;

 private:
  std::unique_ptr<ChildProcess> launcher_;
};

}  // namespace orlume::testing
