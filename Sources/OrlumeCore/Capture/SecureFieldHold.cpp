#include "OrlumeCore/Capture/SecureFieldHold.hpp"

#include <stdexcept>

namespace orlume {

SecureFieldHold::SecureFieldHold(std::shared_ptr<SecureFieldDetecting> detector,
                                 KeyboardWithOwnWindow keyboardWithOwnWindow)
    : detector_(std::move(detector)), keyboardWithOwnWindow_(std::move(keyboardWithOwnWindow)) {
  if (!detector_ || !keyboardWithOwnWindow_) throw std::invalid_argument("SecureFieldHold needs a detector and a keyboard check");
}

bool SecureFieldHold::ownWindowHasKeyboard() {
  try {
    return keyboardWithOwnWindow_();
  } catch (...) {
    return true;  // unknown: the field may still be where the user left it
  }
}

bool SecureFieldHold::isSecureFieldFocused() {
  // Asked before and after the field: a window of the app that opens or closes between the two
  // answers is seen by one of them, so the field's "no" is never taken from the moment between.
  const bool ownBefore = held_ && ownWindowHasKeyboard();
  if (detector_->isSecureFieldFocused()) {
    held_ = true;
    return true;
  }
  if (held_ && (ownBefore || ownWindowHasKeyboard())) return true;
  held_ = false;
  return false;
}

}  // namespace orlume
