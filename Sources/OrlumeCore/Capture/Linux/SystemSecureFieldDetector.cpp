#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"

#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"

namespace orlume {

bool SystemSecureFieldDetector::isSecureFieldFocused() {
  // The focus lives in whichever application's window is active; no process is singled out.
  return AtspiReader::shared().focusedIsPasswordField(std::nullopt, std::chrono::steady_clock::now() + deadline_);
}

}  // namespace orlume
