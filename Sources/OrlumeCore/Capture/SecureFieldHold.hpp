// A focused password field's answer that a window of the app cannot take away. Opening one of
// the app's windows over a password dialog (the status popup, the recall panel, a window opened
// from them) takes the keyboard from the field: the desktop then reports no password field with
// the focus, though the user never left it, and the dialog would be read while the app's window
// shows. So once a password field was seen with the focus, the answer stays yes for as long as
// the keyboard is with one of the app's windows, and only a focus that goes elsewhere (another
// program's window, another field seen without the password role) ends it.
// One call at a time (the capture cycle's thread).
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Capture/SecureFieldDetecting.hpp"

namespace orlume {

class SecureFieldHold final : public SecureFieldDetecting {
 public:
  // Whether the keyboard is with one of the app's windows now; may throw when it cannot be told,
  // which keeps a hold in force.
  using KeyboardWithOwnWindow = std::function<bool()>;

  // Throws std::invalid_argument when either is empty.
  SecureFieldHold(std::shared_ptr<SecureFieldDetecting> detector, KeyboardWithOwnWindow keyboardWithOwnWindow);

  bool isSecureFieldFocused() override;

  // A password field's answer is held now.
  bool holds() const noexcept { return held_; }

 private:
  bool ownWindowHasKeyboard();

  const std::shared_ptr<SecureFieldDetecting> detector_;
  const KeyboardWithOwnWindow keyboardWithOwnWindow_;
  bool held_ = false;
};

}  // namespace orlume
