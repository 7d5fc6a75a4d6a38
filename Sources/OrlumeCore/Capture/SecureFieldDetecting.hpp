// Whether the element with keyboard focus anywhere on the system is a password field. Called
// from the capture engine's thread; never fails: anything it cannot read answers false.
#pragma once

namespace orlume {

class SecureFieldDetecting {
 public:
  SecureFieldDetecting() = default;
  virtual ~SecureFieldDetecting() = default;
  SecureFieldDetecting(const SecureFieldDetecting&) = delete;
  SecureFieldDetecting& operator=(const SecureFieldDetecting&) = delete;

  virtual bool isSecureFieldFocused() = 0;
};

}  // namespace orlume
