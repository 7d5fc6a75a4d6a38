// The desktop's secure-field detector: asks AT-SPI whether the element with keyboard focus in
// the active window is a password field (role "password text"). Holds no state; any thread.
// Answers false whenever it cannot tell (no accessibility bus, no answer within the deadline),
// so without accessibility only the blocklist protects password fields.
#pragma once

#include <chrono>

#include "OrlumeCore/Capture/SecureFieldDetecting.hpp"

namespace orlume {

class SystemSecureFieldDetector final : public SecureFieldDetecting {
 public:
  explicit SystemSecureFieldDetector(std::chrono::milliseconds deadline = std::chrono::milliseconds(500))
      : deadline_(deadline) {}

  bool isSecureFieldFocused() override;

 private:
  std::chrono::milliseconds deadline_;
};

}  // namespace orlume
