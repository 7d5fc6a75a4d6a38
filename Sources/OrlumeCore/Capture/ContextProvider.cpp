#include "OrlumeCore/Capture/ContextProvider.hpp"

namespace orlume {

std::vector<DisplayContext> ContextProvider::currentDisplayContexts() {
  return {DisplayContext{mainDisplayID, currentContext(), true}};
}

std::vector<OCRLine> ContextProvider::foregroundAccessibleText() { return {}; }

}  // namespace orlume
